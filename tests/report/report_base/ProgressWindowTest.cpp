// The progress window offscreen: its texts and bar, Cancel, the modal run of
// a method through the dialog service, and the other windows it disables.
#include "report/KVProces.h"

#include "platform/ui/DialogScript.h"
#include "report/Animate.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <stdexcept>

namespace tavix::report {
namespace {

// The progress window is reached through free functions and outlives the test body unless hidden.
// TearDown runs even after a failed assertion, so no window is left for the next test; when the
// test has hidden it already, HideProgress just answers false.
class ReportBaseProgress : public ::testing::Test {
protected:
    void TearDown() override { HideProgress(); }
};

// Lets the window run until it has closed itself (or five seconds passed).
void WaitUntilClosed(QDialog& dialog)
{
    // Pumping events lets the window's own work run while the caller waits. The time limit keeps a
    // window that never closes from hanging the test; the function then returns with the dialog
    // still visible.
    QElapsedTimer clock;
    clock.start();
    while (dialog.isVisible() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST_F(ReportBaseProgress, WithoutAWindowEverythingAnswersFalse)
{
    EXPECT_FALSE(UpdateProgress("status", 1));
    EXPECT_FALSE(HideProgress());
    EXPECT_FALSE(IsCancelled());
    EXPECT_FALSE(RunProgressModal([] {}));
    EXPECT_EQ(ProgressWindow(), nullptr);
}

TEST_F(ReportBaseProgress, ShowsTextsAndRangeAndDisablesOtherWindows)
{
    QWidget other;
    other.show();
    ASSERT_TRUE(ShowProgress(0, "Sales", "Preparing...", 3, 10, 0, "&Stop"));
    TfrmKVRProcess* window = ProgressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), "frmKVRProcess");
    EXPECT_EQ(window->windowTitle(), "Sales");
    EXPECT_EQ(window->lblStatus->text(), "Preparing...");
    EXPECT_EQ(window->btnCancel->text(), "&Stop");
    EXPECT_EQ(window->ProgressBar->maximum(), 10);
    EXPECT_EQ(window->ProgressBar->value(), 3);
    EXPECT_FALSE(window->ProgressBar->isHidden());
    EXPECT_TRUE(window->Animate->Active());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(other.isEnabled());
    EXPECT_FALSE(IsCancelled());

    EXPECT_TRUE(UpdateProgress("Page 4", 4));
    EXPECT_EQ(window->lblStatus->text(), "Page 4");
    EXPECT_EQ(window->ProgressBar->value(), 4);

    // HideProgress destroys the window, so the pointer held in this test must not be used after
    // this call.
    EXPECT_TRUE(HideProgress());
    EXPECT_EQ(ProgressWindow(), nullptr);
    EXPECT_TRUE(other.isEnabled());
}

TEST_F(ReportBaseProgress, ANullRangeHidesTheBar)
{
    // A range of 0 hides the bar even though a position of 100 is passed. isHidden tells that the
    // bar itself was hidden, whatever the state of its parent.
    ASSERT_TRUE(ShowProgress(0, "", "Preparing...", 100, 0, 0, "&Cancel"));
    EXPECT_TRUE(ProgressWindow()->ProgressBar->isHidden());
}

TEST_F(ReportBaseProgress, ANewWindowReplacesTheOldOne)
{
    QWidget other;
    other.show();
    ASSERT_TRUE(ShowProgress(0, "first", "", 0, 0, 0, "&Cancel"));
    // QPointer turns null when its object is destroyed, so it proves that the old window is gone
    // by the time the second ShowProgress returns.
    QPointer<TfrmKVRProcess> first = ProgressWindow();
    ASSERT_TRUE(ShowProgress(0, "second", "", 0, 0, 0, "&Cancel"));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(ProgressWindow()->windowTitle(), "second");
    // The second window takes over the disabled state of the others: one HideProgress has to
    // enable them again, although two windows were shown.
    EXPECT_FALSE(other.isEnabled());
    EXPECT_TRUE(HideProgress());
    EXPECT_TRUE(other.isEnabled());
}

TEST_F(ReportBaseProgress, CancelSetsIsCancelledAndUpdateShowsTheWindowAgain)
{
    ASSERT_TRUE(ShowProgress(0, "", "Printing...", 0, 5, 0, "&Cancel"));
    ProgressWindow()->btnCancel->click();
    EXPECT_TRUE(IsCancelled());
    EXPECT_FALSE(ProgressWindow()->isVisible());
    // UpdateProgress answers true and shows the window again even after a cancel, and the cancel
    // stays recorded. A long job therefore has to ask IsCancelled; the result of UpdateProgress
    // does not tell it to stop.
    EXPECT_TRUE(UpdateProgress("Printing 2", 2));
    EXPECT_TRUE(ProgressWindow()->isVisible());
    EXPECT_TRUE(IsCancelled());
}

TEST_F(ReportBaseProgress, ClosingTheWindowCountsAsCancel)
{
    ASSERT_TRUE(ShowProgress(0, "", "", 0, 0, 0, "&Cancel"));
    ProgressWindow()->close();
    EXPECT_TRUE(IsCancelled());
}

TEST_F(ReportBaseProgress, RunProgressModalRunsItsMethodOnceAndCloses)
{
    QWidget other;
    other.show();
    ASSERT_TRUE(ShowProgress(0, "Report", "Preparing...", 100, 0, 0, "&Cancel"));
    int runs = 0;
    bool updated = false;
    ui::DialogScript dialogs;
    // The handler has to be registered before RunProgressModal, which returns after the modal run
    // is over. It pumps events until the method has run and the window has closed itself; Pending
    // then drops to 0.
    dialogs.ExpectWindow("frmKVRProcess", [](QDialog& dialog) { WaitUntilClosed(dialog); });
    EXPECT_TRUE(RunProgressModal([&] {
        ++runs;
        EXPECT_FALSE(other.isEnabled());
        updated = UpdateProgress("Preparing 1 page on the 1st bar...", 0);
    }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(updated);
    EXPECT_EQ(dialogs.Pending(), 0u);
    // The window closed itself; its object lives until HideProgress.
    ASSERT_NE(ProgressWindow(), nullptr);
    EXPECT_FALSE(ProgressWindow()->isVisible());
    EXPECT_TRUE(HideProgress());
    EXPECT_TRUE(other.isEnabled());
    EXPECT_EQ(runs, 1);
}

TEST_F(ReportBaseProgress, AFailingMethodIsRaisedAfterTheModalRun)
{
    ASSERT_TRUE(ShowProgress(0, "", "", 0, 0, 0, "&Cancel"));
    ui::DialogScript dialogs;
    dialogs.ExpectWindow("frmKVRProcess", [](QDialog& dialog) { WaitUntilClosed(dialog); });
    // The exception starts inside the modal run and has to be carried out of it, since Qt does not
    // support exceptions passing through its event loop. The window object survives the failure,
    // so the caller still has to hide it.
    EXPECT_THROW(RunProgressModal([] { throw std::runtime_error("build failed"); }), std::runtime_error);
    EXPECT_TRUE(HideProgress());
}

TEST(ReportBaseAnimate, StopsOnItsStopFrame)
{
    TAnimate animate;
    animate.SetStopFrame(34);
    animate.SetActive(true);
    EXPECT_TRUE(animate.Active());
    // No event loop runs between start and stop, so frame 34 comes from the stop frame and not
    // from playback.
    animate.SetActive(false);
    EXPECT_FALSE(animate.Active());
    EXPECT_EQ(animate.Frame(), 34);
}

} // namespace
} // namespace tavix::report
