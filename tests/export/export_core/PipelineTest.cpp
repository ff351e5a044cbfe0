// The export pipeline with a writer that records what it is given: results,
// message boxes, cancelling, the progress window, the separators in force
// during and after a run, and sources that vanish while the run pumps events.
#include "ExportFixture.h"
#include "export/ExportDS.h"
#include "export/ExCnst.h"
#include "export/KVEEngDB.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DialogScript.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPointer>

namespace tavix::exporter::test {

using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

// Follows the writers' loop contract and keeps each record's values, the
// decimal separator in force and every text the progress label showed.
class RecordingWriter : public TKVExportBaseComponent {
public:
    using TKVExportBaseComponent::TKVExportBaseComponent;

    // One text per accepted record, its values joined by semicolons.
    std::vector<std::string> rows;
    // Texts as they were drawn, with direct repeats left out.
    std::vector<QString> labels;
    // Noted during the run, because the shared settings are back to their old values once Execute
    // returns.
    std::string separatorSeen;
    // Number of records after which the loop throws; -1 never matches, as the count starts at 0.
    int failAfter = -1;

    // Reads the label when the progress window is painted, so the list holds what a user could
    // have seen and not each text that was set.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && ProcessDialog() && watched == ProcessDialog()) {
            QString text = ProcessDialog()->lblStatus->text();
            // A repaint with the same text adds no entry.
            if (labels.empty() || labels.back() != text)
                labels.push_back(text);
        }
        // False passes the event on, so the window still paints itself.
        return false;
    }

protected:
    // Walks the source between BeforeExecute and AfterExecute. An exception leaves without
    // AfterExecute, so the tests with failures also show that the pipeline tidies up after a
    // writer that never got there.
    void ExportRecords() override
    {
        separatorSeen = tavix::sys::FormatSettings().DecimalSeparator;
        // The window exists only when AnimatedStatus is on, so it may be null here.
        if (ProcessDialog())
            ProcessDialog()->installEventFilter(this);
        Engine().BeforeExecute();
        Engine().First();
        // Taken once before the loop and handed to each OnProgress call below as the maximum.
        int count = Engine().GetRecordCount();
        int handled = 0;
        // Canceled is asked again before each record, since a handler or the progress window may
        // have set it during the last pass.
        while (!Canceled() && !Engine().Eof()) {
            // Shows the number already done, which is why the first label reads 0.
            if (AnimatedStatus)
                UpdateProcessDialog(LanguageString(8), handled);
            // A refused record is neither written nor counted, but the walk still moves past it
            // and OnAfterRecord is still raised.
            bool accept = true;
            if (OnBeforeRecord)
                OnBeforeRecord(*this, accept);
            if (accept) {
                bool abort = false;
                if (OnProgress)
                    OnProgress(*this, handled, count, abort);
                // Leaves before the record is written, skipping Next and OnAfterRecord;
                // AfterExecute below still runs.
                if (abort) {
                    SetCanceled(true);
                    break;
                }
                // Tested before the row is built: with failAfter at 2, two rows are kept and the
                // third record throws.
                if (handled == failAfter)
                    throw tavix::sys::Exception("Disk full");
                std::string row;
                for (int i = 0; i < Columns.Count(); ++i) {
                    Variant value;
                    Engine().GetValue(Columns[i], value);
                    // VarToStr takes the separator in force, so 1.5 is recorded as "1,5" during a
                    // run with a decimal comma.
                    row += (i ? ";" : "") + tavix::sys::VarToStr(value);
                }
                rows.push_back(row);
                ++handled;
                ++Statistic.TotalCount;
            }
            // The source moves on before OnAfterRecord, so that handler finds the next record
            // current.
            Engine().Next();
            bool abort = false;
            if (OnAfterRecord)
                OnAfterRecord(*this, abort);
            // The record is already written; the flag ends the loop at its next test.
            if (abort)
                SetCanceled(true);
        }
        Engine().AfterExecute();
    }
};

// Gives the shared settings other values than the writer's formats, "." against "," for decimals,
// so a test can tell settings that were put back from those a run left behind.
class ExportCorePipeline : public ExportFixture {
protected:
    void SetUp() override
    {
        // The guard must exist before the changes below, or it would keep the changed values.
        saved_.emplace();
        tavix::sys::FormatSettings().DecimalSeparator = ".";
        tavix::sys::FormatSettings().DateSeparator = "/";
        tavix::sys::FormatSettings().CurrencyString = "$";
    }
    // Some tests call this at the end of each pass and the framework calls it once more, so its
    // steps must bear being repeated.
    void TearDown() override
    {
        ExportFixture::TearDown();
        saved_.reset();
    }
    // A writer over the grid without windows or boxes unless a test asks.
    std::unique_ptr<RecordingWriter> Writer()
    {
        auto writer = std::make_unique<RecordingWriter>();
        writer->AnimatedStatus = false;
        writer->Options.Exclude(TKVOption::soShowMessage);
        // The recording writer creates no file; the name only appears in messages and labels.
        writer->FileName = "/nonexistent/out.txt";
        writer->DataFormats.DecimalSeparator = ",";
        writer->DataFormats.DateSeparator = ".";
        writer->DataFormats.CurrencyString = "EUR";
        // Tests that skip Build, or drop the grid first, get a writer without a grid.
        if (grid_)
            writer->SetDBGrid(grid_.get());
        return writer;
    }
    // Compares with the values from SetUp, not with those of the writer.
    void ExpectSettingsBack()
    {
        EXPECT_EQ(tavix::sys::FormatSettings().DecimalSeparator, ".");
        EXPECT_EQ(tavix::sys::FormatSettings().DateSeparator, "/");
        EXPECT_EQ(tavix::sys::FormatSettings().CurrencyString, "$");
    }
    // Optional, so that the guard can span SetUp to TearDown and end at a chosen moment.
    std::optional<tavix::sys::FormatSettingsGuard> saved_;
};

TEST_F(ExportCorePipeline, MissingDatasetFailsWithOneBox)
{
    auto writer = Writer();
    // Asks for a dataset as the source while none is set, so the run fails before a record is
    // read.
    writer->ColumnSource = TColumnSource::csDataSet;
    writer->Options.Include(TKVOption::soShowMessage);
    DialogScript dialogs;
    dialogs.ExpectMessage(TMsgDlgType::mtInformation, "Error of data export.: Property Dataset is not specified.",
                          TModalResult::mrOk);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    EXPECT_TRUE(writer->rows.empty());
    // No progress window may remain after the failure.
    EXPECT_EQ(writer->ProcessDialog(), nullptr);
    ExpectSettingsBack();
}

TEST_F(ExportCorePipeline, CompletedRunUsesTheFormatsAndReportsTheFile)
{
    Build(3);
    auto writer = Writer();
    writer->Options.Include(TKVOption::soShowMessage);
    writer->SetTableType(TTableTypeExport::teHTML);
    // Set after the table type and without an extension; the message below shows that the run
    // itself adds .HTM.
    writer->FileName = "/nonexistent/out";
    DialogScript dialogs;
    dialogs.ExpectMessage(TMsgDlgType::mtInformation,
                          "The /nonexistent/out.HTM file was successfully generated with exported data.",
                          TModalResult::mrOk);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    // Amount is ID * 1.5, so the second record gives a plain 3 and the others show the decimal
    // comma.
    EXPECT_EQ(writer->rows, (std::vector<std::string>{"1;Name 1;1,5", "2;Name 2;3", "3;Name 3;4,5"}));
    EXPECT_EQ(writer->separatorSeen, ",");
    EXPECT_EQ(writer->Columns.Count(), 0);  // filled for the run only
    // The source made from the grid for this run is gone again.
    EXPECT_EQ(writer->ActiveEngine(), nullptr);
    ExpectSettingsBack();
}

TEST_F(ExportCorePipeline, SelectedRecordsOnlyThroughTheGrid)
{
    Build(100);
    // Selected out of order on purpose; the rows must come in dataset order.
    Select({88, 3, 51});
    // Parks the dataset on a record outside the selection, to see that the run returns to it.
    dataSet_->Locate("ID", Variant(20), {});
    auto writer = Writer();
    writer->SelectedRecord = true;
    writer->Columns.Add().FieldName = "ID";
    int maxSeen = -1;
    // The maximum must be the 3 selected records and not the 100 in the dataset.
    writer->OnProgress = [&](QObject&, int, int max, bool&) { maxSeen = max; };
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(writer->rows, (std::vector<std::string>{"3", "51", "88"}));
    EXPECT_EQ(writer->RecordCount(), 3);
    EXPECT_EQ(maxSeen, 3);
    EXPECT_EQ(CurrentId(), 20);
    // The run must also switch the dataset's controls on again, or bound windows would stay
    // frozen.
    EXPECT_FALSE(dataSet_->ControlsDisabled());

    grid_->SelectedRows().Clear();
    // With nothing selected the run completes empty; it does not fall back to the whole dataset.
    auto none = Writer();
    none->SelectedRecord = true;
    none->Execute();
    EXPECT_EQ(none->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_TRUE(none->rows.empty());
}

TEST_F(ExportCorePipeline, FailureInTheLoopRestoresTheSeparators)
{
    Build(5);
    auto writer = Writer();
    writer->failAfter = 2;
    writer->Columns.Add().FieldName = "ID";
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    // Both records handled before the failure stay written.
    EXPECT_EQ(writer->rows.size(), 2u);
    EXPECT_EQ(writer->Columns.Count(), 1);  // the user's columns stay
    ExpectSettingsBack();
}

// A user's record source outlives a run that failed: a column named anew
// afterwards is looked up by its new name, not served what the failed run
// found. Both kinds of failure are met: a message the pipeline reports and
// an exception it passes on.
TEST_F(ExportCorePipeline, AFailedRunKeepsNoFieldForLookUpsAfterIt)
{
    // The first pass fails with the toolkit's own exception, which Execute turns into a failed
    // result; the second with a standard one, which reaches the caller.
    for (bool reported : {true, false}) {
        SCOPED_TRACE(reported ? "reported" : "passed on");
        Build(5);
        // Declared before the writer, so that it outlives it.
        TKVEDatasetDataEngine user;
        user.SetDataset(dataSet_.get());
        auto writer = Writer();
        writer->ColumnSource = TColumnSource::csDataEngine;
        writer->SetDataEngine(&user);
        writer->Columns.Add().FieldName = "ID";
        if (reported)
            writer->failAfter = 2;
        else
            writer->OnBeforeRecord = [&](QObject&, bool&) {
                // Two rows exist when the third record is offered, so both passes stop at the same
                // place.
                if (writer->rows.size() == 2)
                    throw std::runtime_error("gone");
            };
        if (reported)
            writer->Execute();
        else
            EXPECT_THROW(writer->Execute(), std::runtime_error);
        EXPECT_EQ(writer->rows.size(), 2u);
        // The same column object gets another name; a field kept from the failed run would still
        // be ID.
        writer->Columns[0].FieldName = "Name";
        EXPECT_EQ(user.FindField(writer->Columns[0]), dataSet_->FindField("Name"));
        // Each pass builds its own dataset and grid, so the old ones are let go here.
        TearDown();
    }
}

TEST_F(ExportCorePipeline, CancelFromAfterRecordEndsCanceledWithoutABox)
{
    Build(5);
    auto writer = Writer();
    writer->Options.Include(TKVOption::soShowMessage);
    writer->AnimatedStatus = true;
    int after = 0;
    // False after the first record and true after the second, which gives two rows.
    writer->OnAfterRecord = [&](QObject&, bool& abort) { abort = ++after == 2; };
    // The script expects no box although messages are switched on.
    DialogScript dialogs;
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCanceled);
    EXPECT_EQ(writer->rows.size(), 2u);
    ASSERT_FALSE(writer->labels.empty());
    EXPECT_EQ(writer->labels.back(), "Data export was canceled by user. (5/5)");
    EXPECT_EQ(writer->ProcessDialog(), nullptr);
}

TEST_F(ExportCorePipeline, CancelButtonOfTheProgressWindow)
{
    Build(5);
    auto writer = Writer();
    writer->AnimatedStatus = true;
    // Closing the window at count 1 does not drop the record in hand: the second row is still
    // written and the loop then stops, hence two rows.
    writer->OnProgress = [&](QObject&, int current, int, bool&) {
        if (current == 1 && writer->ProcessDialog())
            writer->ProcessDialog()->close();  // the system menu's close
    };
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCanceled);
    EXPECT_EQ(writer->rows.size(), 2u);
}

TEST_F(ExportCorePipeline, ProgressLabelFollowsUpdateStep)
{
    Build(25);
    // Step 10 thins the labels out, while step 0 sets no such limit.
    for (int step : {10, 0}) {
        auto writer = Writer();
        writer->AnimatedStatus = true;
        writer->Statistic.UpdateStep = step;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        // The window is drawn a few times a second at most, so a quick run
        // shows some of the steps; each one shown is at a record number
        // divisible by the step, in order. The final text too is shown only
        // at a record number divisible by the step.
        ASSERT_FALSE(writer->labels.empty());
        EXPECT_EQ(writer->labels.front(), "Exporting... (0/25)");
        // Starts below 0, so that the first label, record 0, passes the test for rising numbers.
        int last = -1;
        for (const QString& label : writer->labels) {
            // The closing message is no progress text and carries no number to check here.
            if (!label.startsWith("Exporting... ("))
                continue;
            // "Exporting... (" has 14 characters, so "Exporting... (10/25)" has its slash at 16
            // and two digits, 10, are read.
            const int number = label.mid(14, label.indexOf('/') - 14).toInt();
            EXPECT_GT(number, last) << label.toStdString();
            EXPECT_EQ(step > 0 ? number % step : 0, 0) << label.toStdString();
            last = number;
        }
        // 25 is not divisible by 10, so with that step the closing text stays unseen and the last
        // label is a progress text.
        if (step == 0)
            EXPECT_EQ(writer->labels.back(),
                      "The /nonexistent/out.txt file was successfully generated with exported data. (25/25)");
        else
            EXPECT_TRUE(writer->labels.back().startsWith("Exporting... ("));
    }
}

TEST_F(ExportCorePipeline, NoRecordsHideTheBar)
{
    Build(0);
    auto writer = Writer();
    writer->AnimatedStatus = true;
    // Starts as true, so the test fails if the handler is never called. The writer's loop makes no
    // pass over zero records, so the values must come from an OnProgress call raised outside it.
    bool barVisible = true;
    QString label;
    writer->OnProgress = [&](QObject&, int, int, bool&) {
        if (writer->ProcessDialog()) {
            barVisible = writer->ProcessDialog()->ProgressBar->isVisible();
            label = writer->ProcessDialog()->lblStatus->text();
        }
    };
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_FALSE(barVisible);
    // Without records the label carries no count.
    EXPECT_EQ(label, "Exporting...");
}

TEST_F(ExportCorePipeline, TranslatedTextEightChangesTheLabel)
{
    Build(3);
    auto writer = Writer();
    writer->AnimatedStatus = true;
    // The handler may replace the text of a number or leave it alone; text 8 is the one the loop
    // shows.
    writer->OnGetLanguageString = [](QObject&, int id, std::string& text) {
        if (id == 8)
            text = "Exportiere...";
        if (id == 147)
            text = "filled";
    };
    writer->Execute();
    ASSERT_FALSE(writer->labels.empty());
    EXPECT_EQ(writer->labels.front(), "Exportiere... (0/3)");
    std::string text;
    // Number 49 has no text and the handler leaves it alone, so the result is empty.
    writer->GetLanguageString(49, text);
    EXPECT_EQ(text, "");
    writer->GetLanguageString(147, text);
    EXPECT_EQ(text, "filled");
    // TextOf does not ask the handler: 147 is empty here although the writer returns "filled" for
    // it.
    EXPECT_EQ(TextOf(147), "");
    EXPECT_EQ(TextOf(9), "Can't create a process dialog");
    EXPECT_EQ(TextOf(146), "Autofit column widths");
}

TEST_F(ExportCorePipeline, DatasetFreedFromOnProgressFails)
{
    Build(5);
    // Dropped before Writer is called, so the dataset is the writer's one source.
    grid_.reset();
    auto writer = Writer();
    writer->ColumnSource = TColumnSource::csDataSet;
    writer->SetDataSet(dataSet_.get());
    writer->Options.Include(TKVOption::soShowMessage);
    writer->AnimatedStatus = true;
    writer->OnProgress = [&](QObject&, int current, int, bool&) {
        if (current == 2) {
            // The data source lets go first, because it also points to the dataset about to be
            // freed.
            source_.SetDataSet(nullptr);
            dataSet_.reset();
        }
    };
    DialogScript dialogs;
    dialogs.ExpectMessage(TMsgDlgType::mtInformation, "freed or closed", TModalResult::mrOk);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    // The writer's own pointer has cleared itself and does not dangle.
    EXPECT_EQ(writer->DataSet(), nullptr);
    EXPECT_EQ(writer->ProcessDialog(), nullptr);
    ExpectSettingsBack();
}

TEST_F(ExportCorePipeline, GridFreedOrDatasetClosedDuringTheRunFails)
{
    // Freeing the grid and closing the dataset must end the same way.
    for (bool freeGrid : {true, false}) {
        Build(5);
        auto writer = Writer();
        writer->OnProgress = [&](QObject&, int current, int, bool&) {
            // Strikes at the second record, before its values are read, so one row remains.
            if (current != 1)
                return;
            if (freeGrid)
                grid_.reset();
            else
                dataSet_->Close();
        };
        writer->Execute();
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed) << freeGrid;
        EXPECT_EQ(writer->rows.size(), 1u);
        // Holds even when the grid, through which the run reached the dataset, is already gone.
        EXPECT_FALSE(dataSet_->ControlsDisabled());
        TearDown();
    }
}

TEST_F(ExportCorePipeline, UserSourceSurvivesAndMadeSourceDoesNot)
{
    Build(3);
    TKVEDatasetDataEngine user;
    user.SetDataset(dataSet_.get());
    auto writer = Writer();
    writer->ColumnSource = TColumnSource::csDataEngine;
    writer->SetDataEngine(&user);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(writer->rows.size(), 3u);
    // A source set by the user still belongs to the user after the run.
    EXPECT_EQ(writer->DataEngine(), &user);

    // A QPointer turns null when its object is deleted, which shows the end of the source the run
    // made.
    QPointer<TKVECustomDataEngine> made;
    auto gridWriter = Writer();
    // Caught during the run, as ActiveEngine is null afterwards. The writer is still alive at the
    // check, so its destructor cannot have been what deleted the source.
    gridWriter->OnAfterRecord = [&](QObject&, bool&) { made = gridWriter->ActiveEngine(); };
    gridWriter->Execute();
    EXPECT_TRUE(made.isNull());
}

TEST_F(ExportCorePipeline, UserSourceFreedDuringTheRunFails)
{
    Build(3);
    // Made with new because the handler below deletes it in mid-run.
    auto* user = new TKVEDatasetDataEngine;
    user->SetDataset(dataSet_.get());
    auto writer = Writer();
    writer->ColumnSource = TColumnSource::csDataEngine;
    writer->SetDataEngine(user);
    writer->OnProgress = [&](QObject&, int current, int, bool&) {
        if (current == 1)
            delete user;
    };
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    // The freed source must be cleared from the property too.
    EXPECT_EQ(writer->DataEngine(), nullptr);
}

TEST_F(ExportCorePipeline, SettingsOfTheComponent)
{
    Build(1);
    auto writer = Writer();
    writer->FileName = "/tmp/a/out.txt";
    writer->SetTableType(TTableTypeExport::teClipboard);
    // The clipboard needs no file extension, so .txt is taken off; the next type adds its own.
    EXPECT_EQ(writer->FileName, "/tmp/a/out");
    writer->SetTableType(TTableTypeExport::teLDIF);
    EXPECT_EQ(writer->FileName, "/tmp/a/out.LDIF");
    // The default options must survive the way to bits and back unchanged.
    EXPECT_EQ(OptionsToBits(kDefaultKVOptions), 0x01B2);
    EXPECT_EQ(OptionsFromBits(0x01B2), kDefaultKVOptions);

    writer->ExportStyle.SetStyle(TKVEStyle::esBrick);
    EXPECT_EQ(writer->ExportStyle.OddColor, 0x00CFDFDF);
    writer->ExportStyle.OddColor = tavix::ui::clRed;
    // Choosing the style already in force does not load its colours again, so the red set by hand
    // stays.
    writer->ExportStyle.SetStyle(TKVEStyle::esBrick);
    EXPECT_EQ(writer->ExportStyle.OddColor, tavix::ui::clRed);
    TColor color = tavix::ui::clBlue;
    // The blue is a mark that must be overwritten by the style's colour.
    writer->GetStyleColor(2, color);
    EXPECT_EQ(color, 0x00A0BFBF);

    writer->Header = QStringList{"h1", "h2"};
    writer->AddTitle = true;
    writer->Options.Include(TKVOption::soBlankRowAfterCaptions);
    // Two header lines, the title row and the blank row take rows 1 to 4, so data starts at 5.
    EXPECT_EQ(writer->FirstDataRow(), 5);
    // CurrentRow counts from 0: 4 is the fifth row, the first with data, so rowno is 1.
    writer->Statistic.CurrentRow = 4;
    Variant value;
    writer->GetSysVarValue("rowno", value);
    EXPECT_EQ(value.AsInteger(), 1);
    writer->GetSysVarValue("Generator", value);
    EXPECT_EQ(value.AsString(), "KVExport 4.88");
    std::string padded;
    TKVExportBaseComponent::PadWithZeros("42", 5, padded, true);
    EXPECT_EQ(padded, "00042");

    TKVEDataLevel& level = writer->DetailSources.Add();
    // A new level gets a numbered caption by itself.
    EXPECT_EQ(level.Caption, "Detail1");
    QWidget notAGrid;
    notAGrid.setObjectName("Panel1");
    try {
        writer->SetDBGrid(&notAGrid);
        FAIL() << "an unsupported control was accepted";
    } catch (const tavix::sys::Exception& error) {
        EXPECT_EQ(error.Message(), "Assigned DBGrid (Panel1) is not a supported type");
    }
    // The refused control leaves the grid set before in place.
    EXPECT_EQ(writer->DBGrid(), grid_.get());

    RecordingWriter copy;
    copy.Assign(*writer);
    EXPECT_EQ(copy.FileName, writer->FileName);
    // The copy points to the same grid; the control itself is not copied.
    EXPECT_EQ(copy.DBGrid(), grid_.get());
    EXPECT_EQ(copy.Header, writer->Header);
    EXPECT_EQ(copy.DataFormats.DecimalSeparator, ",");
}

} // namespace tavix::exporter::test
