// The window side of long engine waits: a Post waiting for another
// process's transaction keeps the event loop running and shows which table
// is held, and its notice's button stops the wait with the record still in
// edit; the event log lands in the user's state folder, not the folder the
// program was started from.
#include "app/app_tarn/TarnWindowSupport.h"

#include "app/shell/LockWaitNotice.h"
#include "app/log/LogBase.h"
#include "isam/engine/DataDirectory.h"
#include "platform/sys/Exception.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace tavix::app;
using namespace tavix::app::testing;

namespace {

// Two tests share a scratch folder with one sample table. In the first, a child process keeps a
// transaction open until told to end, while this process posts a change to the same table; a
// timer, which fires during Post only if the event loop runs, reads the wait notice and cancels
// it. The second points the state folder and the working folder at two temporary ones and checks
// which receives the log.
class TarnBrowsingWaitNotice : public ::testing::Test {
protected:
    void SetUp() override { MakeSampleTable(Tables.Path(), "CUSTOMER"); }

    // Declared before Holder and so destroyed after it.
    tarn::test::TTablesFolder Tables;
    tarn::test::TProcessPair Holder;
};

} // namespace

TEST_F(TarnBrowsingWaitNotice, APostWaitingForAnotherTransactionKeepsTheEventLoopAndCanStop)
{
    Holder.Start([this](tarn::test::TProcessPair& pair) {
        try {
            tarn::test::TDatabase db(Tables.Path());
            auto cursor = db.Open("CUSTOMER");
            db.Directory.BeginTransaction();
            pair.TellParent("holding");
            // Blocks until the parent's "end", which keeps the transaction open for the whole
            // Post.
            pair.FromParent();
            db.Directory.RollbackTransaction();
            return 0;
        } catch (...) {
            // Answers in place of "holding", so the parent's assertion fails instead of waiting
            // for a word that never comes.
            pair.TellParent("failed");
            return 1;
        }
    });
    ASSERT_EQ(Holder.FromChild(), "holding");

    QWidget main;
    new TLockWaitNotice(&main);
    auto window = OpenWindow(Tables.Path());
    ASSERT_TRUE(window->tblData.Active());
    window->tblData.Edit();
    window->tblData.Fields()[1]->SetAsString("changed");

    int ticks = 0;
    QString shown;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        auto* notice = main.findChild<QProgressDialog*>("frmLockWait");
        if (!notice || !notice->isVisible())
            return;
        if (auto* label = notice->findChild<QLabel*>())
            shown = label->text();
        // Ticks count from the timer's start, notice or not: one first visible at tick 3 is
        // cancelled at tick 5, one first visible at tick 8 at once.
        if (ticks >= 5)
            notice->cancel();
    });
    timer.start(50);
    EXPECT_THROW(window->tblData.Post(), tavix::sys::EAbort);
    timer.stop();
    EXPECT_GE(ticks, 5) << "the event loop stood still while the Post waited";
    EXPECT_TRUE(shown.contains("Another user's transaction holds the table 'CUSTOMER'")) << shown.toStdString();
    EXPECT_EQ(window->tblData.State(), tavix::db::TDataSetState::dsEdit);
    window->tblData.Cancel();
    // Sent only after Post has ended, so the child's rollback cannot be what ended the wait.
    Holder.TellChild("end");
    EXPECT_EQ(Holder.Wait(), 0);
}

TEST_F(TarnBrowsingWaitNotice, TheEventLogGoesToTheUsersStateFolder)
{
    QTemporaryDir state, start;
    const QByteArray previous = qgetenv("XDG_STATE_HOME");
    const QString previousFolder = QDir::currentPath();
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    QDir::setCurrent(start.path());
    TKVLogBase log;
    log.AppendToLog("one record\n");
    QDir::setCurrent(previousFolder);
    // A variable that was not set reads as null; writing that back would leave it set but empty.
    if (previous.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", previous);

    EXPECT_EQ(log.LogFile(), "kvevents.log");
    EXPECT_TRUE(QFile::exists(state.filePath("tavix/kvevents.log")));
    EXPECT_TRUE(QDir(start.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
