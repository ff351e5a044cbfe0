// The grid frame over an in-memory dataset: the data-source binding, the
// record-details panel, the double click, filter, print and export hand-offs
// recorded by doubles, the code generator command and the main window's data
// tool bar acting on a real frame.
#include "app/MainWindowFixture.h"

#include "app/dialogs/Filter.h"
#include "app/dialogs/GenCode/GenDataLayerDlg.h"
#include "app/handoffs/Handoffs.h"
#include "app/settings/Options.h"
#include "app/datasources/frameData.h"
#include "controls/DBNavigator.h"
#include "controls/FindDialog.h"
#include "controls/FramePanel.h"
#include "controls/GridSetupDialog.h"
#include "controls/GridStyle.h"
#include "controls/KVDBGrid.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>

namespace tavix::app::testing {

namespace {

using controls::TKVNavigateBtn;
using db::TDataSetState;
using db::TFieldType;

// Records every print the frame asks for with the settings at that moment.
struct PrintLog {
    // Each preview stores its own copy of the settings, so an entry keeps its values when the same
    // print object is set up again for the next print.
    std::vector<TPrintDataSettings> Previews;
    std::vector<QWidget*> Grids;
    std::vector<db::TDataSet*> DataSets;
};

// Writes to the log instead of printing. The log is held by reference, so it has to outlive the
// objects the factory hands out.
class TRecordingPrint : public TPrintData {
public:
    explicit TRecordingPrint(PrintLog& log) : log_(log) {}
    void SetDBGrid(QWidget* grid) override { log_.Grids.push_back(grid); }
    void SetDataSet(db::TDataSet* dataSet) override { log_.DataSets.push_back(dataSet); }
    void Preview() override { log_.Previews.push_back(Settings); }

private:
    PrintLog& log_;
};

struct ExportLog {
    std::vector<QWidget*> Grids;
    int Runs = 0;
    QStringList Footer;
};

class TRecordingExport : public TExportWizard {
public:
    explicit TRecordingExport(ExportLog& log) : log_(log) {}
    void SetDBGrid(QWidget* grid) override { log_.Grids.push_back(grid); }
    int Execute() override
    {
        ++log_.Runs;
        log_.Footer = Settings.Footer;
        return 2;
    }

private:
    ExportLog& log_;
};

// A dataset that filters by "NAME = 'value'" and refuses any other text, as
// a real dataset refuses a text it cannot parse.
class TFilteringDataSet : public db::TCachedDataSet {
public:
    // The handler decides record by record against the filter text in force. An empty text accepts
    // before NAME is looked up, which matters for the double-click data that has no such field.
    // With "NAME = 'Bob'" only a record whose rebuilt text is identical passes, so spacing and
    // quotes count.
    TFilteringDataSet()
    {
        SetOnFilterRecord([this](db::TDataSet&, bool& accept) {
            accept = Filter().empty() || Filter() == "NAME = '" + FieldByName("NAME")->AsString() + "'";
        });
    }
    void SetFilter(const std::string& text) override
    {
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix and not the whole expression. "broken ((" throws here, before the base class gets
        // the text, and so the former filter stays in force.
        if (!text.empty() && text.rfind("NAME = '", 0) != 0)
            throw sys::Exception("Filter expression incorrect");
        db::TCachedDataSet::SetFilter(text);
    }
    // Sets the state directly, without the command that normally leads to it; the double-click
    // test needs this to reach dsSetKey.
    void ForceState(TDataSetState state) { SetState(state); }
};

class AppGridframe : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The factories capture this fixture, so they must not stay installed after it; TearDown
        // puts the saved set back. They are in place before a test calls MakeFrame.
        Handoffs().PrintData = [this](QObject*) { return std::make_unique<TRecordingPrint>(Prints); };
        Handoffs().ExportWizard = [this](QObject*) { return std::make_unique<TRecordingExport>(Exports); };
    }
    void TearDown() override
    {
        // The frame goes while the dataset, options and logs it works with still exist.
        frame.reset();
        Handoffs() = saved;
    }

    // NAME string, NOTE memo, DATA BLOB, three records.
    void MakeData(std::initializer_list<std::pair<const char*, TFieldType>> fields = {{"NAME", TFieldType::ftString},
                      {"NOTE", TFieldType::ftMemo}, {"DATA", TFieldType::ftBlob}})
    {
        // A second call replaces the dataset but keeps the same source object, so a frame must be
        // bound again with SetDataSource to get its handlers onto the new dataset.
        dataSet = std::make_unique<TFilteringDataSet>();
        for (const auto& [name, type] : fields)
            dataSet->FieldDefs().Add(name, type, type == TFieldType::ftString ? 20 : 0, false);
        dataSet->SetPublishedTableName("CUSTOMER.DB");
        dataSet->CreateDataSet();
        for (const char* name : {"Ann", "Bob", "Cid"}) {
            dataSet->Append();
            if (db::TField* field = dataSet->FindField("NAME"))
                field->SetAsString(name);
            dataSet->Post();
        }
        // Appending leaves the cursor at the last record, so tests would otherwise start on Cid
        // rather than Ann. The source is attached only after this, when the data is complete.
        dataSet->First();
        source.SetDataSet(dataSet.get());
    }

    TframeGrid& MakeFrame()
    {
        frame = std::make_unique<TframeGrid>();
        // The frame gets a pointer to the fixture's options, not a copy, so a test can change them
        // between two commands and the next command sees the new values. They must outlive the
        // frame.
        frame->Options = &options;
        frame->resize(800, 400);
        return *frame;
    }

    THandoffs saved = Handoffs();
    PrintLog Prints;
    ExportLog Exports;
    TTavixOptions options;
    std::unique_ptr<TFilteringDataSet> dataSet;
    db::TDataSource source;
    std::unique_ptr<TframeGrid> frame;
    ui::DialogScript dialogs;
};

TEST_F(AppGridframe, BindingKeepsAnAssignedAfterOpenAndTakesAfterScroll)
{
    MakeData();
    int ownOpens = 0;
    int ownScrolls = 0;
    // The handlers have to be assigned before SetDataSource, because the binding depends on what
    // is already there: after-open is taken only when empty, after-scroll even when assigned.
    dataSet->AfterOpen = [&](db::TDataSet&) { ++ownOpens; };
    dataSet->AfterScroll = [&](db::TDataSet&) { ++ownScrolls; };
    TframeGrid& f = MakeFrame();
    f.SetDataSource(&source);
    EXPECT_EQ(f.dbgData->DataSource(), &source);
    EXPECT_EQ(f.KVDBNavigator->DataSource(), &source);
    dataSet->Close();
    dataSet->Open();
    EXPECT_EQ(ownOpens, 1) << "an assigned after-open handler stays";
    dataSet->Next();
    EXPECT_EQ(ownScrolls, 0) << "the after-scroll handler is replaced";

    // Unassigned, the frame takes after-open too: the details fill on open.
    MakeData();
    f.SetDataSource(&source);
    ASSERT_TRUE(bool(dataSet->AfterOpen));
    f.show();
    f.ToggleRecordDetails(f.miRecordDetails);
    dataSet->Close();
    // Shrinks the details first, so the four rows expected below, a header and three fields, can
    // only come from the open.
    f.sgOI->SetRowCount(1);
    dataSet->Open();
    EXPECT_EQ(f.sgOI->RowCount(), 4);

    // No source, or a source without a dataset, binds only the controls.
    db::TDataSource empty;
    f.SetDataSource(&empty);
    EXPECT_EQ(f.dbgData->DataSource(), &empty);
    f.SetDataSource(nullptr);
    EXPECT_EQ(f.KVDBNavigator->DataSource(), nullptr);
}

TEST_F(AppGridframe, RecordDetailsFollowTheGridWhileShown)
{
    MakeData();
    TframeGrid& f = MakeFrame();
    f.SetDataSource(&source);
    f.show();
    EXPECT_FALSE(f.pnlOI->isVisible());
    EXPECT_FALSE(f.miRecordDetails->isChecked());
    EXPECT_EQ(f.sgOI->Col(), 1);
    EXPECT_EQ(f.sgOI->ColCount(), 2);

    // Hidden: scrolling does not refresh.
    dataSet->Next();
    EXPECT_EQ(f.sgOI->RowCount(), 5) << "the string grid's own starting rows, untouched";

    // Shown from the grid's pop-up: filled at once, one row per column plus the header.
    f.miRecordDetails->trigger();
    EXPECT_TRUE(f.miRecordDetails->isChecked());
    EXPECT_TRUE(f.pnlOI->isVisible());
    EXPECT_TRUE(f.splitterOI->handle(1)->isVisible());
    ASSERT_EQ(f.sgOI->RowCount(), 4);
    EXPECT_EQ(f.sgOI->FixedRows(), 1);
    // Cells takes the column first, then the row: (0, 1) is the first field's name and (1, 1) its
    // value.
    EXPECT_EQ(f.sgOI->Cells(0, 1), "NAME");
    // The Next made while the panel was hidden did move the cursor, so the first fill shows Bob,
    // not Ann.
    EXPECT_EQ(f.sgOI->Cells(1, 1), "Bob");
    EXPECT_EQ(f.sgOI->Cells(0, 3), "DATA");
    dataSet->Next();
    EXPECT_EQ(f.sgOI->Cells(1, 1), "Cid");

    // The column widths follow the details grid's client width.
    f.pnlOIResize();
    // Both columns share the viewport: a width of 300 gives 300 / 2 - 10 = 140 each, and 301 gives
    // the same because the division drops the remainder.
    const int expected = f.sgOI->viewport()->width() / 2 - 10;
    EXPECT_EQ(f.sgOI->ColWidths(0), expected);
    EXPECT_EQ(f.sgOI->ColWidths(1), expected);

    // The close box hides it again; scrolls then leave the details alone.
    f.pnlOIClose(f.pnlOI);
    EXPECT_FALSE(f.miRecordDetails->isChecked());
    EXPECT_FALSE(f.pnlOI->isVisible());
    dataSet->First();
    EXPECT_EQ(f.sgOI->Cells(1, 1), "Cid");
    f.ToggleRecordDetails(f.miRecordDetails);
    // Showing the panel again refills it from the current record, so the scroll missed while
    // hidden is caught up.
    EXPECT_EQ(f.sgOI->Cells(1, 1), "Ann");
}

TEST_F(AppGridframe, WithoutColumnsOnlyTheHeaderRow)
{
    TframeGrid& f = MakeFrame();
    f.show();
    f.ToggleRecordDetails(f.miRecordDetails);
    EXPECT_EQ(f.sgOI->RowCount(), 1);
    // The header is not fixed when it is the only row; with fields below it, the previous test
    // expects one fixed row.
    EXPECT_EQ(f.sgOI->FixedRows(), 0);
}

TEST_F(AppGridframe, PopupGetsTheTwoItemsAndTheGridItsLayout)
{
    TframeGrid& f = MakeFrame();
    QList<QAction*> items = f.dbgData->StandardPopupMenu()->actions();
    // Guards the indexes below, which count from the end so that the grid's own items in front may
    // vary in number. With ten items, the four checked are 6 to 9.
    ASSERT_GE(items.size(), 4);
    EXPECT_TRUE(items[items.size() - 4]->isSeparator());
    EXPECT_EQ(items[items.size() - 3]->text(), "View record details");
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());
    EXPECT_EQ(items[items.size() - 1]->text(), "Generate code unit (data access layer)");
    EXPECT_EQ(f.dbgData->GridStyle().Style(), controls::TKVGridStyle::gsMSMoney);
    // The check boxes of the record selection may widen the indicator.
    EXPECT_GE(f.dbgData->WidthOfIndicator(), 23);
    EXPECT_EQ(f.dbgData->DefaultRowHeight(), 18);
    EXPECT_EQ(f.dbgData->RegistrySection(), "DataGrid");
    EXPECT_TRUE(f.dbgData->ExOptions().Contains(controls::TExOption::eoBLOBEditor));
    EXPECT_EQ(f.KVDBFindDlg->Caption(), "Record search");
    EXPECT_EQ(f.KVSetDBGridDlg->Caption(), "Grid setup");
    for (TKVNavigateBtn b : {TKVNavigateBtn::sbCopy, TKVNavigateBtn::sbFilter, TKVNavigateBtn::sbFind,
             TKVNavigateBtn::sbPrint, TKVNavigateBtn::sbExport})
        EXPECT_TRUE(f.KVDBNavigator->VisibleButtons().Contains(b));
    for (TKVNavigateBtn b : {TKVNavigateBtn::sbChoice, TKVNavigateBtn::sbClear})
        EXPECT_FALSE(f.KVDBNavigator->VisibleButtons().Contains(b));
}

struct DblClickCase {
    const char* name;
    TDataSetState state;
    TFieldType type;
    bool fixedColumn;
    const char* window;  // nullptr: nothing opens
};

TEST_F(AppGridframe, DoubleClickOpensViewerEditorOrNothing)
{
    const TFieldType types[] = {TFieldType::ftBlob, TFieldType::ftMemo, TFieldType::ftGraphic,
        TFieldType::ftTypedBinary, TFieldType::ftString};
    const TDataSetState states[] = {TDataSetState::dsBrowse, TDataSetState::dsEdit, TDataSetState::dsInsert,
        TDataSetState::dsSetKey, TDataSetState::dsInactive};
    // Five states, five types and two column layouts make 50 cases, each with its own dataset and
    // frame, so no case inherits state from the one before.
    for (TDataSetState state : states)
        for (TFieldType type : types)
            for (bool fixed : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "state " << int(state) << " type " << int(type) << " fixed "
                                                << fixed);
                // VALUE has index 1. ID in front can be fixed on its own, and REST behind leaves a
                // free column for the selection when the first two are fixed.
                MakeData({{"ID", TFieldType::ftInteger}, {"VALUE", type}, {"REST", TFieldType::ftInteger}});
                TframeGrid& f = MakeFrame();
                f.SetDataSource(&source);
                f.show();
                // The value column is the second data column; as a fixed
                // column it is out of reach, as the first non-fixed one it acts.
                f.dbgData->SetFixedCols(fixed ? 2 : 1);
                // dsBrowse needs no branch, as MakeData leaves the dataset open and browsing.
                if (state == TDataSetState::dsEdit)
                    dataSet->Edit();
                else if (state == TDataSetState::dsInsert)
                    dataSet->Insert();
                else if (state == TDataSetState::dsSetKey)
                    dataSet->ForceState(state);
                else if (state == TDataSetState::dsInactive)
                    dataSet->Close();
                f.dbgData->SetSelectedIndex(1);
                // The grid keeps its selection out of fixed columns, so
                // a double click over the fixed value selects none of it.
                if (state != TDataSetState::dsInactive) {
                    ASSERT_EQ(f.dbgData->FixedCols(), fixed ? 2 : 1);
                    ASSERT_EQ(f.dbgData->SelectedIndex() == 1, !fixed);
                }
                // A double click acts only on a free value column of a browsing, editing or
                // inserting dataset. A memo in dsEdit should open the editor, while the same memo
                // in dsSetKey, or in a fixed column, opens nothing.
                const bool acting = !fixed && (state == TDataSetState::dsBrowse ||
                                                  state == TDataSetState::dsEdit || state == TDataSetState::dsInsert);
                const bool viewer = type == TFieldType::ftBlob || type == TFieldType::ftTypedBinary;
                const bool editor = type == TFieldType::ftMemo || type == TFieldType::ftGraphic;
                // A window is scripted only where one is due; strings fall into neither group.
                // Each handler rejects the dialog at once, so the double click returns and
                // VerifyAllConsumed can check that the window came.
                if (acting && viewer)
                    dialogs.ExpectWindow("BlobViewDlg", [](QDialog& d) { d.reject(); });
                else if (acting && editor)
                    dialogs.ExpectWindow("BlobEditor", [](QDialog& d) { d.reject(); });
                f.dbgDataDblClick(f.dbgData);
                dialogs.VerifyAllConsumed();
                // The forced state did not come from a normal transition, so browsing is restored
                // before the frame and dataset are taken down.
                if (state == TDataSetState::dsSetKey)
                    dataSet->ForceState(TDataSetState::dsBrowse);
                // Dropped here because the next round starts with MakeData, which destroys this
                // dataset while the frame would still be bound to it.
                frame.reset();
            }
}

TEST_F(AppGridframe, TwoPrintsUseTheOptionsOfEachPrint)
{
    MakeData();
    TframeGrid& f = MakeFrame();
    f.SetDataSource(&source);
    // The form's settings before any print.
    ASSERT_NE(f.KVPrintData, nullptr);
    EXPECT_EQ(f.KVPrintData->Settings.Header, QStringList({"%L%DT%FB", " "}));
    EXPECT_EQ(f.KVPrintData->Settings.PaperSize, QSize(793, 1122));

    options.Header = "first %PN";
    options.AutoFit = true;
    // The option is a number and the print setting an enumeration: 2 arrives as
    // rnFirstColOnEachBar, and 1 in the second print as rnFirstCol.
    options.PrintRecNo = 2;
    f.KVDBNavigatorPrintData(f.KVDBNavigator);
    options.Header = "second";
    options.Footer = "foot";
    options.AutoFit = false;
    options.WordWrap = false;
    options.PrintRecNo = 1;
    f.KVDBNavigatorPrintData(f.dbgData);
    ASSERT_EQ(Prints.Previews.size(), 2u);
    // Still the first header, though the options have changed since: each print takes the options
    // as they are when it is called.
    EXPECT_EQ(Prints.Previews[0].Header, QStringList{"first %PN"});
    EXPECT_TRUE(Prints.Previews[0].AutoFit);
    EXPECT_EQ(Prints.Previews[0].PrintRecNo, TPrintRecNo::rnFirstColOnEachBar);
    EXPECT_EQ(Prints.Previews[1].Header, QStringList{"second"});
    EXPECT_EQ(Prints.Previews[1].Footer, QStringList{"foot"});
    EXPECT_FALSE(Prints.Previews[1].AutoFit);
    EXPECT_FALSE(Prints.Previews[1].WordWrap);
    EXPECT_EQ(Prints.Previews[1].PrintRecNo, TPrintRecNo::rnFirstCol);
    EXPECT_EQ(Prints.Grids, (std::vector<QWidget*>{f.dbgData, f.dbgData}));
    EXPECT_EQ(Prints.DataSets[1], dataSet.get());

    // options.Footer still holds "foot" from the second print, so the empty footer logged by the
    // export shows that the print footer is not passed on.
    f.dbgDataExportData(f.dbgData);
    EXPECT_EQ(Exports.Runs, 1);
    EXPECT_EQ(Exports.Grids, std::vector<QWidget*>{f.dbgData});
    // A data file carries no line the user did not write.
    EXPECT_TRUE(Exports.Footer.isEmpty());
}

TEST_F(AppGridframe, MissingHandoffsTakeAwayPrintAndExport)
{
    // Must come before MakeFrame: SetUp has installed the doubles, and the frame has to find the
    // factories empty for its print and export objects to be null.
    Handoffs().PrintData = nullptr;
    Handoffs().ExportWizard = nullptr;
    MakeData();
    TframeGrid& f = MakeFrame();
    f.SetDataSource(&source);
    EXPECT_EQ(f.KVPrintData, nullptr);
    EXPECT_EQ(f.KVEWizardDlg, nullptr);
    EXPECT_FALSE(f.KVDBNavigator->VisibleButtons().Contains(TKVNavigateBtn::sbPrint));
    EXPECT_FALSE(f.KVDBNavigator->VisibleButtons().Contains(TKVNavigateBtn::sbExport));
    EXPECT_FALSE(bool(f.dbgData->OnPrintData));
    EXPECT_FALSE(bool(f.dbgData->OnExportData));
    f.dbgData->UpdateStandardPopup();
    EXPECT_FALSE(f.dbgData->StandardPopupItem(5)->isVisible());
    EXPECT_FALSE(f.dbgData->StandardPopupItem(6)->isVisible());
    // Called anyway (the main window's tool bar), nothing pretends to run.
    f.KVDBNavigatorPrintData(f.dbgData);
    f.dbgDataExportData(f.dbgData);
    EXPECT_TRUE(Prints.Previews.empty());
    EXPECT_EQ(Exports.Runs, 0);
}

TEST_F(AppGridframe, FilterCancelOkAndRefusedText)
{
    MakeData();
    TframeGrid& f = MakeFrame();
    f.SetDataSource(&source);
    options.FilterHistory = {"NAME = 'Ann'"};

    dialogs.ExpectWindow("frmFilter", [](QDialog& d) {
        auto& filter = static_cast<TfrmFilter&>(d);
        // The text is typed before cancelling, so the checks afterwards show that a cancelled text
        // reaches neither the dataset nor the history.
        filter.cbFilter->setEditText("NAME = 'Bob'");
        filter.btnCancel->click();
    });
    f.KVDBNavigatorClick(f.KVDBNavigator, TKVNavigateBtn::sbFilter);
    dialogs.VerifyAllConsumed();
    EXPECT_FALSE(dataSet->Filtered());
    EXPECT_EQ(dataSet->Filter(), "");
    EXPECT_EQ(options.FilterHistory, QStringList{"NAME = 'Ann'"});

    dialogs.ExpectWindow("frmFilter", [](QDialog& d) {
        auto& filter = static_cast<TfrmFilter&>(d);
        EXPECT_EQ(filter.cbFilter->currentText(), "") << "an unfiltered dataset starts empty";
        filter.cbFilter->setEditText("NAME = 'Bob'");
        filter.btnOk->click();
    });
    f.KVDBNavigatorClick(f.KVDBNavigator, TKVNavigateBtn::sbFilter);
    dialogs.VerifyAllConsumed();
    EXPECT_TRUE(dataSet->Filtered());
    EXPECT_EQ(dataSet->Filter(), "NAME = 'Bob'");
    EXPECT_EQ(dataSet->RecordCount(), 1);
    EXPECT_EQ(options.FilterHistory, QStringList({"NAME = 'Bob'", "NAME = 'Ann'"}));

    // The dialog starts from the filter in force; a refused text is in the
    // history before the dataset refuses it, and the error leaves the frame.
    dialogs.ExpectWindow("frmFilter", [](QDialog& d) {
        auto& filter = static_cast<TfrmFilter&>(d);
        EXPECT_EQ(filter.cbFilter->currentText(), "NAME = 'Bob'");
        filter.cbFilter->setEditText("broken ((");
        filter.btnOk->click();
    });
    // The click runs the dialog, puts the text into the history and then sets the filter, where
    // the dataset throws. The frame does not catch it, so the caller has to, and afterwards the
    // history starts with a text that is not the filter.
    EXPECT_THROW(f.KVDBNavigatorClick(f.KVDBNavigator, TKVNavigateBtn::sbFilter), sys::Exception);
    dialogs.VerifyAllConsumed();
    EXPECT_EQ(options.FilterHistory.value(0), "broken ((");
    EXPECT_EQ(dataSet->Filter(), "NAME = 'Bob'");

    // Other buttons leave the frame's handler without an action.
    f.KVDBNavigatorClick(f.KVDBNavigator, TKVNavigateBtn::sbNext);
}

TEST_F(AppGridframe, FindAndSetupRunTheirDialogs)
{
    MakeData();
    TframeGrid& f = MakeFrame();
    f.SetDataSource(&source);
    dialogs.ExpectWindow("frmFind", [](QDialog& d) { d.reject(); });
    f.KVDBNavigatorClick(f.KVDBNavigator, TKVNavigateBtn::sbFind);
    dialogs.VerifyAllConsumed();
    EXPECT_EQ(f.KVDBFindDlg->DataSource(), &source);

    dialogs.ExpectWindow("frmGridSetup", [](QDialog& d) { d.reject(); });
    f.dbgDataSetupGrid(f.dbgData);
    dialogs.VerifyAllConsumed();
    // The main window's tool bar names the frame: its own grid is meant.
    dialogs.ExpectWindow("frmGridSetup", [](QDialog& d) { d.reject(); });
    // The handler goes by the sender: the grid and the frame both lead to the frame's grid, while
    // the navigator at the end opens no window.
    f.dbgDataSetupGrid(&f);
    dialogs.VerifyAllConsumed();
    // Any other sender is not set up.
    f.dbgDataSetupGrid(f.KVDBNavigator);
}

TEST_F(AppGridframe, GenerateCodeUnitNeedsADataset)
{
    TframeGrid& f = MakeFrame();
    try {
        f.GenerateCodeUnit();
        ADD_FAILURE() << "no exception";
    } catch (const sys::Exception& e) {
        EXPECT_STREQ(e.what(), "Dataset is not available");
    }
    MakeData();
    f.SetDataSource(&source);
    dialogs.ExpectWindow("frmGenDataLayer", [](QDialog& d) {
        auto& dialog = static_cast<TfrmGenDataLayer&>(d);
        // Both names derive from the table name "CUSTOMER.DB": the extension is dropped for the
        // class, and ".pas" takes its place for the unit. Only the end of the path is compared,
        // which leaves the folder open.
        EXPECT_EQ(dialog.edClassName->text(), "CUSTOMER");
        EXPECT_TRUE(dialog.edUnitName->text().endsWith("/CUSTOMER.pas"));
        d.reject();
    });
    f.miGenerateCode->trigger();
    dialogs.VerifyAllConsumed();
}

// The main window's data tool bar on a datasource window holding a real frame.
class AppGridframeMain : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The base sets up first, so nothing in its set-up can replace the doubles; TearDown lets
        // the base finish before the saved hand-offs return.
        MainWindowTest::SetUp();
        Handoffs().PrintData = [this](QObject*) { return std::make_unique<TRecordingPrint>(Prints); };
        Handoffs().ExportWizard = [this](QObject*) { return std::make_unique<TRecordingExport>(Exports); };
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        Handoffs() = saved;
    }
    THandoffs saved = Handoffs();
    PrintLog Prints;
    ExportLog Exports;
};

class TRealFrameChild : public TTestChild {
public:
    TRealFrameChild()
    {
        // The real frame is created on tsData, then the former one is deleted and the member
        // redirected, so code that goes through frameTableData reaches the real frame. Real keeps
        // the pointer under its full type for the test.
        auto* real = new TframeGrid(tsData);
        delete frameTableData;
        frameTableData = real;
        Frame = nullptr;
        Real = real;
    }
    TframeGrid* Real = nullptr;
};

TEST_F(AppGridframeMain, DataToolBarActsOnTheRealTableFrame)
{
    TfrmMain& main = CreateMain();
    auto* child = new TRealFrameChild;
    AddChild(child);
    TFilteringDataSet data;
    data.FieldDefs().Add("NAME", TFieldType::ftString, 20, false);
    data.CreateDataSet();
    db::TDataSource source;
    source.SetDataSet(&data);
    child->Real->SetDataSource(&source);

    // Two prints with the header option changed between them.
    main.TavixOptions().Header = "one";
    main.btnPrint->trigger();
    main.TavixOptions().Header = "two";
    main.btnPrint->trigger();
    ASSERT_EQ(Prints.Previews.size(), 2u);
    EXPECT_EQ(Prints.Previews[0].Header, QStringList{"one"});
    EXPECT_EQ(Prints.Previews[1].Header, QStringList{"two"});

    main.btnExport->trigger();
    EXPECT_EQ(Exports.Runs, 1);
    Dialogs.ExpectWindow("frmFind", [](QDialog& d) { d.reject(); });
    main.btnFind->trigger();
    Dialogs.VerifyAllConsumed();
    main.TavixOptions().FilterHistory = {"kept"};
    Dialogs.ExpectWindow("frmFilter", [](QDialog& d) { d.reject(); });
    main.btnFilter->trigger();
    Dialogs.VerifyAllConsumed();
    EXPECT_EQ(main.TavixOptions().FilterHistory, QStringList{"kept"});
    Dialogs.ExpectWindow("frmGridSetup", [](QDialog& d) { d.reject(); });
    main.btnGridSetup->trigger();
    Dialogs.VerifyAllConsumed();
    // Import and order stay the datasource window's.
    main.btnImport->trigger();
    main.btnOrder->trigger();
    // The list is complete: print, export, find, filter and grid setup left no call on the child,
    // as they went to the frame.
    EXPECT_EQ(child->Calls, QStringList({"import", "order"}));
}

} // namespace

} // namespace tavix::app::testing
