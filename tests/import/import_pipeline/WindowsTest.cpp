// Offscreen: the progress window's counters, Cancel and the closing OK, the
// parameter dialog answered by script, and a destination destroyed while the
// run lets messages through.
#include "PipelineSupport.h"

#include "import/KVIStat.h"
#include "import/KVIUtils.h"
#include "platform/ui/ScriptedDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace tavix::importer::test {
namespace {

// Fixes everything but the name, the direction and the title, so a test can vary just those. The
// name goes both ways: it seeds the dialog, is replaced when a file is chosen, and stays as it was
// when the call returns false.
bool ShowFileDialogForTest(std::string& name, bool open, const std::string& title)
{
    return ShowFileDialog(nullptr, ".kvi", "Specifications (*.kvi)|*.kvi|All files (*.*)|*.*", open, name, title,
                          "/tmp");
}

// Row i carries i in ID and QTY and "n" plus i in NAME, so Numbered(2) gives 1, n1, 1 and 2, n2,
// 2. A count of zero gives no rows.
std::vector<Row> Numbered(int count)
{
    std::vector<Row> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({{"ID", Variant(i)}, {"NAME", Variant("n" + std::to_string(i))}, {"QTY", Variant(i)}});
    return rows;
}

// The member order matters because destruction runs backwards: the poll timer goes first, then the
// importer, then the data set it points to, and the dialog script last. The timer's callback
// therefore cannot run against a dead importer, and the importer is gone before a data set that is
// still alive.
struct WindowRun {
    ui::ScriptedDialogsScope dialogs{[](const QString& message) { ADD_FAILURE() << message.toStdString(); }};
    std::unique_ptr<db::TCachedDataSet> orders = MakeOrders();
    TTestImporter importer;

    // Starts with the progress window and its counters switched on. Tests that must not open a
    // window set AnimatedStatus to false before Execute, and rows are left for each test to
    // supply.
    WindowRun()
    {
        importer.SetDataSet(orders.get());
        importer.SetMappings({"ID=ID", "NAME=NAME", "QTY=QTY"});
        importer.AnimatedStatus = true;
        importer.Options.Include(TKVIOption::soExtendedStatistic);
    }
    // Runs while the members are still alive, so an expected dialog that was not shown is reported
    // at the end of the test that scripted it. Tests using this struct need no check of their own.
    ~WindowRun() { dialogs.VerifyAllConsumed(); }

    // The user presses OK once the window shows the outcome (a run that
    // did not end cleanly waits for it); the outcome is kept.
    void AnswerOk()
    {
        // Has to be called before Execute, which does not return while the window waits for OK.
        // The timer fires from the event processing inside the run, and the lambda holds this, so
        // the struct must stay where it is until the run ends.
        QObject::connect(&okPoll, &QTimer::timeout, [this] {
            TfrmKVIProcess* window = importer.ProgressWindow();
            // The same button is Cancel during the run and OK afterwards, so its caption is the
            // signal; clicking earlier would cancel the import. The window is null before and
            // after the run, hence the first test.
            if (window && window->btnCancel->text() == "&OK") {
                // The text is copied before the click because the click lets the run finish and
                // the window go away.
                outcome = window->lblStatus->text();
                window->btnCancel->click();
            }
        });
        okPoll.start(10);
    }
    QTimer okPoll;
    QString outcome;
};

TEST(ImportPipelineWindows, CountersAreRefreshedEveryUpdateStep)
{
    WindowRun run;
    run.importer.Rows = Numbered(5);
    // With a step of 2 the labels change after records 2 and 4. The callback below sees a record
    // before the window is refreshed for it, so record 2 still reads 0/0 and record 3 is the first
    // to read 2/2.
    run.importer.Statistic().UpdateStep = 2;
    run.importer.TitleStatus = "Loading orders";
    std::vector<std::string> seen;
    run.importer.OnAfterRecordEvent = [&seen](TKVImportBaseComponent& s, bool&) {
        TfrmKVIProcess* window = s.ProgressWindow();
        // The assertion sits in a lambda returning void, so a failure leaves this one callback and
        // not the test; the comparison of the collected texts then fails as well.
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->windowTitle(), "Loading orders");
        EXPECT_EQ(window->ProgressBar->maximum(), 5);
        EXPECT_TRUE(window->pnlCounters->isVisibleTo(window));
        seen.push_back(window->lblTotalImported->text().toStdString() + "/" +
                       window->lblTotalAdded->text().toStdString());
    };
    run.importer.Execute();
    // Five entries prove that the callback ran once for each record, and the last one shows that
    // the final odd record had not yet been put on the labels when it was called.
    EXPECT_EQ(seen, (std::vector<std::string>{"0/0", "0/0", "2/2", "2/2", "4/4"}));
    EXPECT_EQ(run.importer.Statistic().Result, TKVIResult::irExecuted);
    // Auto close is still among the options here, so a clean run takes the window down by itself
    // and the test needs no scripted OK.
    EXPECT_EQ(run.importer.ProgressWindow(), nullptr);
    EXPECT_EQ(run.orders->RecordCount(), 5);
}

TEST(ImportPipelineWindows, CancelStopsBeforeTheNextRecord)
{
    WindowRun run;
    run.importer.Rows = Numbered(6);
    run.importer.Options.Exclude(TKVIOption::soAutoCloseStatistic);
    // The click only marks the run as cancelled; the record in hand is already finished. Of six
    // rows, two are imported and the third is not begun.
    run.importer.OnAfterRecordEvent = [](TKVImportBaseComponent& s, bool&) {
        if (s.Statistic().TotalImported == 2)
            s.ProgressWindow()->btnCancel->click();
    };
    // A cancelled run stays open on its outcome, so without this poll Execute would not return.
    run.AnswerOk();
    run.importer.Execute();
    // Only the beginning is compared because the statistics of the run follow the sentence in the
    // same label.
    EXPECT_TRUE(run.outcome.startsWith("The data import process was canceled by the user.")) << run.outcome.toStdString();
    EXPECT_EQ(run.importer.Statistic().Result, TKVIResult::irCanceled);
    EXPECT_EQ(run.importer.Statistic().TotalImported, 2);
    // Cancelling does not take back what was written: both records that were finished before the
    // click remain in the data set.
    EXPECT_EQ(run.orders->RecordCount(), 2);
}

TEST(ImportPipelineWindows, WithoutAutoCloseTheWindowWaitsForOK)
{
    WindowRun run;
    run.importer.Rows = Numbered(1);
    run.importer.Options.Exclude(TKVIOption::soAutoCloseStatistic);
    // Taking this option out hides the animation while the rest of the window stays, which the
    // callback checks with isVisibleTo.
    run.importer.Options.Exclude(TKVIOption::soUseAnimatedControl);
    QString caption, status;
    run.importer.OnAfterRecordEvent = [&](TKVImportBaseComponent& s, bool&) {
        EXPECT_FALSE(s.ProgressWindow()->Animate->isVisibleTo(s.ProgressWindow()));
        // The run ends and then waits for OK; poll for that state rather than
        // guess how long a loaded machine takes to reach it.
        auto* poll = new QTimer(s.ProgressWindow());
        // The timer is a child of the window and goes with it, and the captured strings outlive it
        // because Execute returns before they leave scope. With a single row the callback runs
        // once, so there is one timer.
        QObject::connect(poll, &QTimer::timeout, [&s, &caption, &status, poll, tries = 0]() mutable {
            // The poll gives up on the 1000th tick, about ten seconds at 10 ms each, and then
            // reads and clicks whatever the button says. A run that does not reach OK thus fails
            // on the caption below and does not hang here.
            if (s.ProgressWindow()->btnCancel->text() != "&OK" && ++tries < 1000)
                return;
            // Stopped before the click so that no further tick can act on a window that is already
            // closing.
            poll->stop();
            caption = s.ProgressWindow()->btnCancel->text();
            status = s.ProgressWindow()->lblStatus->text();
            s.ProgressWindow()->btnCancel->click();
        });
        poll->start(10);
    };
    run.importer.Execute();
    EXPECT_EQ(caption, "&OK");
    // The outcome, then what the run did.
    EXPECT_EQ(status.section('\n', 0, 0), "The data import process has completed successfully.");
    EXPECT_TRUE(status.contains("refused: 0.")) << status.toStdString();
    EXPECT_EQ(run.importer.Statistic().Result, TKVIResult::irExecuted);
}

TEST(ImportPipelineWindows, FinalMessageBoxWithoutProgressWindow)
{
    WindowRun run;
    run.importer.AnimatedStatus = false;
    run.importer.Options.Include(TKVIOption::soShowMessage);
    // The answer has to be registered before Execute, because the message is asked for from within
    // the run. The scope replies mrOk without showing anything, and the destructor of the run
    // checks that the message did come.
    run.dialogs.ExpectMessage(ui::TMsgDlgType::mtInformation, "completed successfully", ui::TModalResult::mrOk);
    run.importer.Execute();
    EXPECT_EQ(run.importer.Statistic().Result, TKVIResult::irExecuted);
}

// The name doubles as the object name of the control in the dialog, which is how the tests find
// it. The caption is derived from it, and a combo box also gets its three choices, in the order
// that index-based selection relies on.
void AddParameter(TKVImportBaseComponent& importer, const std::string& name, const std::string& expression,
                  TKVIParameterMode mode, TKVIParameterEditor editor, bool required = false)
{
    TKVIParameter& p = importer.Parameters().Add();
    p.SetName(name);
    p.SetCaption(name + " caption");
    p.SetExpression(expression);
    p.SetParameterMode(mode);
    p.SetParameterEditor(editor);
    p.SetRequired(required);
    if (editor == TKVIParameterEditor::ipeCombobox)
        p.SetParamPromptValues({"red", "green", "blue"});
}

TEST(ImportPipelineWindows, ParameterDialogAnsweredByScript)
{
    WindowRun run;
    run.importer.AnimatedStatus = false;
    run.importer.Rows = Numbered(1);
    // The only mapping is an expression over two parameters, so ID and QTY stay null. With ASKED
    // as xyz and CALC as 2 the row reads null:xyz-2:null.
    run.importer.SetMappings({"NAME=ASKED + '-' + CALC"});
    using E = TKVIParameterEditor;
    using M = TKVIParameterMode;
    // For a parameter that is only asked, the expression is taken as the literal starting text:
    // abc appears in the editor without being evaluated. The calculated ones differ, which is why
    // green needs quotes further down.
    AddParameter(run.importer, "ASKED", "abc", M::ipmAsk, E::ipeEdit);
    AddParameter(run.importer, "CALC", "1+1", M::ipmCalculate, E::ipeEdit);
    // Calculated first and then offered for change: 1=1 evaluates to true and ticks the box, and
    // the script then clears it.
    AddParameter(run.importer, "FLAG", "1=1", M::ipmCalculateAndAsk, E::ipeCheckBox);
    AddParameter(run.importer, "COLOUR", "'green'", M::ipmCalculateAndAsk, E::ipeCombobox);
    // The handler plays the user while the dialog is up. It must finish by pressing a button, and
    // the edits have to come before that so that they are part of what is accepted.
    run.dialogs.ExpectWindow("Parameter properties", [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Parameter properties");
        EXPECT_EQ(dialog.width(), 250);
        // A parameter that is merely calculated gets no control, though its value is still
        // available to the mapping.
        EXPECT_EQ(dialog.findChild<QWidget*>("CALC"), nullptr);
        auto* asked = dialog.findChild<QLineEdit*>("ASKED");
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->text(), "abc");
        EXPECT_EQ(asked->geometry().left(), 135);
        auto* flag = dialog.findChild<QCheckBox*>("FLAG");
        ASSERT_NE(flag, nullptr);
        EXPECT_TRUE(flag->isChecked());
        auto* colour = dialog.findChild<QComboBox*>("COLOUR");
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->currentText(), "green");
        asked->setText("xyz");
        flag->setChecked(false);
        // Index 2 of red, green, blue is blue, which moves the box off the calculated green.
        colour->setCurrentIndex(2);
        dialog.findChild<QPushButton*>("btnOK")->click();
    });
    run.importer.Execute();
    EXPECT_EQ(run.importer.Parameters().Find("ASKED")->Value().AsString(), "xyz");
    EXPECT_EQ(run.importer.Parameters().Find("CALC")->Value().AsInteger(), 2);
    // The check box leaves its state behind as the text False, not as an empty value.
    EXPECT_EQ(run.importer.Parameters().Find("FLAG")->Value().AsString(), "False");
    EXPECT_EQ(run.importer.Parameters().Find("COLOUR")->Value().AsString(), "blue");
    EXPECT_EQ(RowsText(*run.orders), "null:xyz-2:null");
}

TEST(ImportPipelineWindows, CancelledOrEmptyRequiredParameterEndsBeforeTheSourceOpens)
{
    // Both ways out must end alike: Cancel, and OK with a required value left empty. Each pass
    // builds its own run, so the expected dialog is checked once per pass when the run is
    // destroyed.
    for (bool cancel : {true, false}) {
        WindowRun run;
        run.importer.AnimatedStatus = false;
        run.importer.Rows = Numbered(1);
        AddParameter(run.importer, "WHO", "", TKVIParameterMode::ipmAsk, TKVIParameterEditor::ipeEdit, true);
        RecordEvents(run.importer);
        run.dialogs.ExpectWindow("Parameter properties", [cancel](QDialog& dialog) {
            dialog.findChild<QPushButton*>(cancel ? "btnCancel" : "btnOK")->click();
        });
        run.importer.Execute();
        // The log is compared whole: the parameters are asked for after BeforeExecute, and no
        // later event may appear. The result stays irUnknown because the import proper was not
        // reached.
        EXPECT_EQ(run.importer.Log, std::vector<std::string>{"BeforeExecute"});
        EXPECT_EQ(run.importer.Statistic().Result, TKVIResult::irUnknown);
        EXPECT_EQ(run.orders->RecordCount(), 0);
    }
}

TEST(ImportPipelineWindows, DestinationDestroyedWhileMessagesRunEndsTheRunFailed)
{
    WindowRun run;
    run.importer.Rows = Numbered(5);
    RecordEvents(run.importer);
    // Replaces the handler that RecordEvents has just installed, so it must come second; it writes
    // its own line to the log in exchange.
    run.importer.OnAfterRecordEvent = [&run](TKVImportBaseComponent& s, bool&) {
        run.importer.Log.push_back("After" + std::to_string(s.Statistic().TotalImported));
        // The progress window lets messages run a few times a second; here
        // they run at once, as a slow record would let them.
        if (s.Statistic().TotalImported == 2) {
            // The data set is destroyed from a queued event, with the importer's own code further
            // up the stack. When processEvents returns, the importer has to notice that its
            // destination is gone before it touches it again.
            QTimer::singleShot(0, [&run] { run.orders.reset(); });
            QApplication::processEvents();
        }
    };
    // Auto close does not help a failed run, which waits for OK like a cancelled one.
    run.AnswerOk();
    run.importer.Execute();
    EXPECT_EQ(run.orders, nullptr);
    // The importer has dropped its pointer by itself and holds no dangling address; the two
    // records finished earlier still count as imported and added.
    EXPECT_EQ(run.importer.DataSet(), nullptr);
    EXPECT_EQ(run.importer.Statistic().Result, TKVIResult::irFailed);
    EXPECT_EQ(run.importer.Statistic().TotalImported, 2);
    EXPECT_EQ(run.importer.Statistic().TotalAdded, 2);
}

TEST(ImportPipelineWindows, DestinationDestroyedInsideARecordEndsTheRunFailed)
{
    WindowRun run;
    run.importer.AnimatedStatus = false;
    run.importer.Rows = Numbered(3);
    // The handler asks for the run to go on after an error. That wish cannot be granted once the
    // destination no longer exists, so the run must end as failed all the same.
    run.importer.OnErrorEvent = [](TKVImportBaseComponent&, const std::exception&, bool& abort) { abort = false; };
    run.importer.OnBeforeUpdate = [&run](TKVImportBaseComponent& s) {
        if (s.Statistic().TotalImported == 2)
            run.orders.reset();
    };
    run.importer.Execute();
    EXPECT_EQ(run.importer.Statistic().Result, TKVIResult::irFailed);
    EXPECT_EQ(run.importer.Statistic().TotalImported, 2);
    // One error shows that the importer stopped at the record that lost its destination and did
    // not fail again on a later one.
    EXPECT_EQ(run.importer.Statistic().TotalErrors, 1);
}

} // namespace
} // namespace tavix::importer::test

namespace tavix::importer::test {
namespace {

// Here the dialog scope stands alone, without an importer, so the check that both answers were
// used is made by hand at the end.
TEST(ImportPipelineWindows, FileDialogGoesThroughTheDialogService)
{
    ui::ScriptedDialogsScope dialogs([](const QString& message) { ADD_FAILURE() << message.toStdString(); });
    QString seenFilter, seenExt, seenName;
    // The handler sees the request as the service receives it, so the values kept here show how
    // the arguments were translated. Writing to files and returning true stands for the user
    // accepting a choice.
    dialogs.ExpectFile(ui::DialogKind::SaveFile, "Save specification", [&](ui::FileRequest& request) {
        seenFilter = request.filter;
        seenExt = request.defaultExt;
        seenName = request.files.value(0);
        request.files = QStringList{"/tmp/chosen.kvi"};
        return true;
    });
    // An empty list stands for a dismissed dialog: the call then returns false and the name passed
    // in is left alone.
    dialogs.ExpectOpenFile("Open", {});
    std::string name = "/tmp/specs/";
    EXPECT_TRUE(ShowFileDialogForTest(name, false, "Save specification"));
    EXPECT_EQ(name, "/tmp/chosen.kvi");
    EXPECT_EQ(seenFilter, "Specifications (*.kvi)|*.kvi|All files (*.*)|*.*");
    // The extension is passed in as .kvi but reaches the dialog without its dot.
    EXPECT_EQ(seenExt, "kvi");
    // A name ending in a slash names just a folder, so default is offered as the file within it.
    EXPECT_EQ(seenName, "/tmp/specs/default");
    std::string unchanged = "x.kvi";
    EXPECT_FALSE(ShowFileDialogForTest(unchanged, true, "Open"));
    EXPECT_EQ(unchanged, "x.kvi");
    dialogs.VerifyAllConsumed();
}

} // namespace
} // namespace tavix::importer::test

namespace tavix::importer::test {
namespace {

TEST(ImportPipelineWindows, ProgressLayoutWithoutCountersAndAnimation)
{
    TTestImporter importer;
    // The two false arguments switch off the counters and the animation, and the rest are the
    // texts of the window. No import runs in this test: it drives the window through the
    // importer's progress calls directly.
    ASSERT_TRUE(importer.ShowProgress("Cap", "Status", false, false, "D", "U", "A", "E", "P", "Stop"));
    TfrmKVIProcess* window = importer.ProgressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Cap");
    EXPECT_EQ(window->btnCancel->text(), "Stop");
    EXPECT_FALSE(window->pnlCounters->isVisibleTo(window));
    EXPECT_FALSE(window->Animate->isVisibleTo(window));
    EXPECT_EQ(window->lblStatus->y(), 4);
    // QRect's bottom is the last row inside the label, one less than y plus height. A label at 4
    // that is 16 high has its bottom at 19, which puts the bar at 21.
    EXPECT_EQ(window->ProgressBar->y(), window->lblStatus->geometry().bottom() + 2);
    // Lines up the lower edge of the button with a point two bar heights below the top of the bar.
    EXPECT_EQ(window->btnCancel->y(),
              window->ProgressBar->y() + 2 * window->ProgressBar->height() - window->btnCancel->height());
    EXPECT_EQ(window->height(), 88 - window->Animate->height());
    // An empty range hides the bar, and a real one brings it back, so the bar can come and go
    // within one run.
    importer.SetProgressRange(0, 0, 0);
    EXPECT_FALSE(window->ProgressBar->isVisibleTo(window));
    importer.SetProgressRange(0, 10, 3);
    EXPECT_TRUE(window->ProgressBar->isVisibleTo(window));
    // Five different numbers are used so that two swapped labels would show. The order is
    // imported, updated, deleted, added, errors.
    EXPECT_TRUE(importer.UpdateProgress("Now", 4, 1, 2, 3, 5));
    EXPECT_EQ(window->lblTotalImported->text(), "4");
    EXPECT_EQ(window->lblTotalUpdated->text(), "1");
    EXPECT_EQ(window->lblTotalDeleted->text(), "2");
    EXPECT_EQ(window->lblTotalAdded->text(), "3");
    EXPECT_EQ(window->lblTotalErrors->text(), "5");
    EXPECT_FALSE(importer.ProgressCancelled());
    // Closing the window by its frame has to count as Cancel, otherwise the import would carry on
    // with nothing on screen to stop it.
    window->close();
    EXPECT_TRUE(importer.ProgressCancelled());
    EXPECT_TRUE(importer.HideProgress());
    // The first call takes the window down and the second finds none, which is reported by false
    // and not as an error. The window pointer must not be used from here on.
    EXPECT_FALSE(importer.HideProgress());
    EXPECT_FALSE(importer.UpdateProgress("x", 0, 0, 0, 0, 0));
}

} // namespace
} // namespace tavix::importer::test
