// The export monitor: the writer of each target, a run end to end for several
// formats read back by Python, the write-back of the run's settings, and the
// setup window's rules answered by script.
#include "export/export_wizard/WizardFixture.h"

#include "export/ExCnst.h"
#include "export/ExportMonitor.h"
#include "export/ExportWriters.h"
#include "export/KVE2BDE.h"
#include "export/KVE2OLE.h"
#include "export/KVEMonitor.h"
#include "export/KVERadioGroup.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/DialogScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tavix::exporter::test {

namespace {

using T = TTableTypeExport;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

// Builds on the shared fixture's grid and scratch folder. A test makes a monitor, adjusts its
// settings and calls RunExport: with false the run starts without a window, with true the setup
// window opens first. That window is answered from inside the RunExport call, so a test registers
// its DialogScript callback beforehand. Results are then read from the monitor's own fields, from
// Statistic.Result and from the files on disk.
class ExportWizardMonitor : public WizardFixture {
protected:
    // Gives a monitor that runs without asking for attention: animation is off and soShowMessage
    // is excluded, so a finished or failed run raises no message box that a test would have to
    // answer. The monitor is handed a raw pointer to the fixture's grid, so it must go away before
    // TearDown destroys that grid; held in a local of the test body, it does.
    std::unique_ptr<TKVExportMonitor> Monitor(T target, const char* file)
    {
        auto monitor = std::make_unique<TKVExportMonitor>();
        monitor->AnimatedStatus = false;
        monitor->Options.Exclude(TKVOption::soShowMessage);
        monitor->SetDBGrid(grid_.get());
        monitor->SetTableType(target);
        // A full path inside the scratch folder, so the output disappears with the folder and the
        // tests can compare FileName exactly after a run.
        monitor->FileName = Path(file).toStdString();
        // With titles on, the field names come out as the first row, which is what
        // ExpectedRows(true) begins with.
        monitor->AddTitle = true;
        return monitor;
    }
};

// Pairs each target with the class of its writer and with whether that writer can work on this
// machine. The two are checked separately because a writer is created even for a target that is
// not available; its absence shows up later, when the run is started.
TEST_F(ExportWizardMonitor, EachTargetHasItsWriter)
{
    struct Case {
        T target;
        const char* writer;
        bool available;  // no automation server for Excel, Word or DAO here
    };
    const Case cases[] = {
        {T::teParadox, "TKVExportToBDE", true},
        {T::teDBase, "TKVExportToDBF", true},
        {T::teText, "TKVExportToText", true},
        {T::teHTML, "TKVExportToHTML", true},
        {T::teXLS, "TKVExportToXLS", true},
        {T::teExcel, "TKVExportToExcel", false},
        {T::teWord, "TKVExportToWord", false},
        {T::teSYLK, "TKVExportToSYLK", true},
        {T::teDIF, "TKVExportToDIF", true},
        {T::teWKS, "TKVExportToWKS", true},
        {T::teQuattro, "TKVExportToQuattro", true},
        {T::teSQL, "TKVExportToSQL", true},
        {T::teXML, "TKVExportToXML", true},
        {T::teAccess, "TKVExportToAccess", false},
        {T::teClipboard, "TKVExportToClipboard", true},
        {T::teRTF, "TKVExportToRTF", true},
        {T::teSPSS, "TKVExportToSPSS", true},
        {T::tePDF, "TKVExportToPDF", true},
        {T::teLDIF, "TKVExportToLDIF", true},
        {T::teADO, "TKVExportToADO", true},
    };
    for (const Case& c : cases) {
        // The trace puts the target's number into a failure message, since the checks below are
        // shared by all rows of the table.
        SCOPED_TRACE(int(c.target));
        EXPECT_EQ(ExportWriterAvailable(c.target), c.available);
        std::unique_ptr<TKVExportBaseComponent> writer = CreateExportWriter(c.target, nullptr);
        // The factory returns a base pointer, so the real type is read from Qt's meta-object. Its
        // className includes the namespace, hence the prefix. A writer class without its own
        // Q_OBJECT would report the name of its nearest base that has one, and the check would
        // fail.
        EXPECT_EQ(std::string(writer->metaObject()->className()), std::string("tavix::exporter::") + c.writer);
    }
    // The Paradox target's writer is the BDE table writer set to Paradox tables.
    std::unique_ptr<TKVExportBaseComponent> bde = CreateExportWriter(T::teParadox, nullptr);
    // Creating the writer is not the whole setup: PrepareExportWriter applies what depends on the
    // target, here the Paradox table type on a writer class that is not specific to Paradox.
    PrepareExportWriter(T::teParadox, *bde);
    // The static_cast is unchecked and relies on the table above, where teParadox maps to
    // TKVExportToBDE.
    EXPECT_EQ(static_cast<TKVExportToBDE&>(*bde).TableType(), TTableType::ttParadox);

    // The Access version is set through a free function, not on a writer, so it has to be in place
    // before the writer is created and prepared. Version 2 comes out as avAccess2000.
    SetExportAccessVersion(2);
    std::unique_ptr<TKVExportBaseComponent> access = CreateExportWriter(T::teAccess, nullptr);
    PrepareExportWriter(T::teAccess, *access);
    EXPECT_EQ(static_cast<TKVExportToAccess&>(*access).MSAccessVersion, TMSAccessVersion::avAccess2000);
    // The setting outlives this test, so it is put back to 0; otherwise the choice of 2 would
    // carry over to later tests in the same process.
    SetExportAccessVersion(0);
}

// The run reports the missing automation server through Statistic.Result and lets no exception
// out, which GoogleTest would count as a failure here. It depends on a machine where Excel cannot
// be started, as the table of the previous test also assumes.
TEST_F(ExportWizardMonitor, AMissingServerFailsTheRunInsideTheWriter)
{
    auto monitor = Monitor(T::teExcel, "orders.xls");
    monitor->RunExport(false);
    EXPECT_EQ(monitor->Statistic.Result, TKVEResult::erFailed);
    // A failed run must not leave a file behind that looks like a finished export.
    EXPECT_FALSE(QFile::exists(Path("orders.xls")));
}

// Checks the kind of table from the raw header, because ReadBack has no reader for Paradox files.
TEST_F(ExportWizardMonitor, TheParadoxTargetWritesAParadoxTable)
{
    auto monitor = Monitor(T::teParadox, "orders.db");
    monitor->RunExport(false);
    EXPECT_EQ(monitor->Statistic.Result, TKVEResult::erCompleted);
    QFile table(Path("orders.db"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // A Paradox table's header: record size, header size, file type 0 (indexed) or 2 (not indexed).
    const QByteArray header = table.read(6);
    // Fatal on purpose: indexing past the end of a short QByteArray is not allowed. The two sizes
    // take two bytes each, bytes 0 to 3, so the file type is byte 4.
    ASSERT_EQ(header.size(), 6);
    EXPECT_TRUE(header[4] == 0 || header[4] == 2);
}

// Writes the same three orders in four formats and compares them with what independent Python
// readers find. A fresh monitor per row of the table keeps settings changed by one run out of the
// next.
TEST_F(ExportWizardMonitor, RunsEveryFormatEndToEndAsItsReaderSeesIt)
{
    struct Case {
        T target;
        const char* file;
        const char* reader;
        // Whether the expected rows begin with the field names. For dbf this row is not data in
        // the file: ReadBack puts the table's field names in front, so it compares like the
        // others.
        bool titles;
    };
    const Case cases[] = {
        {T::teText, "orders.csv", "csv", true},
        {T::teXLS, "orders.xls", "xls", true},
        {T::teDBase, "orders.dbf", "dbf", true},
        {T::teHTML, "orders.htm", "html", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto monitor = Monitor(c.target, c.file);
        // The csv reader in ReadBack splits at commas and unquotes with double quotes, so the text
        // export has to use the same pair. The first customer contains both characters and would
        // break into wrong cells if they differed.
        monitor->Separator = ',';
        monitor->TextQualifier = '"';
        monitor->RunExport(false);
        EXPECT_EQ(monitor->Statistic.Result, TKVEResult::erCompleted);
        EXPECT_EQ(ReadBack(c.reader, Path(c.file)), ExpectedRows(c.titles));
    }
}

// The monitor's settings pass through the run and come back, so this checks both sides: values the
// caller chose stay as they were, and a value left empty is filled in.
TEST_F(ExportWizardMonitor, TheRunKeepsItsSettingsAndFillsAnEmptyTableName)
{
    auto monitor = Monitor(T::teText, "orders.txt");
    // Emptied so the run has to supply a name. The fixture's data set is published as ORDERS.DB,
    // and the expected ORDERS is that name without its extension.
    monitor->TableName.clear();
    monitor->Separator = ';';
    monitor->RunExport(false);
    EXPECT_EQ(monitor->TableName, "ORDERS");
    EXPECT_EQ(monitor->FileName, Path("orders.txt").toStdString());
    EXPECT_EQ(monitor->Separator, ';');
    EXPECT_EQ(monitor->TableType(), T::teText);
    // No selection was made in the grid, so the run counts as an export of the whole data.
    EXPECT_FALSE(monitor->SelectedRecord);

    // A dataset source always counts as a selection.
    auto fromDataSet = Monitor(T::teText, "set.txt");
    // The monitor still has the grid from the helper, so ColumnSource is what makes the run use
    // the data set instead. Both the source kind and the data set must be set before RunExport.
    fromDataSet->ColumnSource = TColumnSource::csDataSet;
    fromDataSet->SetDataSet(dataSet_.get());
    fromDataSet->RunExport(false);
    EXPECT_TRUE(fromDataSet->SelectedRecord);
}

// Pins the defaults of a monitor nobody has configured, then checks that the setup window shows
// the same defaults.
TEST_F(ExportWizardMonitor, ANewMonitorOffersEveryTargetWithTextSelected)
{
    TKVExportMonitor monitor;
    EXPECT_EQ(monitor.Formats, DefaultExportFormats());
    EXPECT_EQ(monitor.TableType(), T::teText);
    EXPECT_EQ(monitor.FileName, tavix::sys::IncludeTrailingPathDelimiter(tavix::sys::ProgramFolder()) + "KVExport.TXT");
    EXPECT_EQ(monitor.Separator, '\t');
    EXPECT_EQ(monitor.TextQualifier, '"');

    TKVExportMonitor copy;
    // The copy starts with a narrower set than the default, so equality after Assign shows that
    // Formats was really copied and not just left at its default.
    copy.Formats = TExportFormatTypes{T::teHTML};
    copy.Assign(monitor);
    EXPECT_EQ(copy.Formats, monitor.Formats);

    DialogScript dialogs;
    // The window is matched by its name, and the casts in these callbacks depend on that: the name
    // frmExportDlg stands for a TfrmExportDlg.
    dialogs.ExpectWindow("frmExportDlg", [](QDialog& window) {
        auto& dlg = static_cast<TfrmExportDlg&>(window);
        EXPECT_EQ(dlg.windowTitle(), "Data Export Setup");
        EXPECT_EQ(dlg.rgTableType->Count(), 20);
        // Button texts follow the target order in one run of text numbers: button 0 takes text 29
        // and button 19 takes text 48. Adding a target or a text in the middle shifts the pairing
        // and fails here.
        for (int i = 0; i < dlg.rgTableType->Count(); ++i)
            EXPECT_EQ(dlg.rgTableType->Button(i)->text().toStdString(), TextOf(29 + i));
        EXPECT_EQ(dlg.SelectedTarget(), T::teText);
        EXPECT_TRUE(dlg.edFileName->text().endsWith("/KVExport.TXT"));
        // Accepting would start an export to the default path in the program folder. Rejecting
        // leaves the monitor as it was, which the last check confirms for the target.
        dlg.reject();
    });
    monitor.RunExport(true);
    EXPECT_EQ(monitor.TableType(), T::teText);
}

// The monitor is set to text, but HTML is the one format offered. The window then selects its
// single entry, and OK carries that choice back to the monitor, overriding the target it came
// with.
TEST_F(ExportWizardMonitor, ConfirmingTheOnlyOfferedTargetSetsIt)
{
    auto monitor = Monitor(T::teText, "orders.txt");
    monitor->Formats = TExportFormatTypes{T::teHTML};
    DialogScript dialogs;
    dialogs.ExpectWindow("frmExportDlg", [](QDialog& window) {
        auto& dlg = static_cast<TfrmExportDlg&>(window);
        // Guards the Button(0) call below. Inside a lambda a failed ASSERT returns from the
        // callback alone, not from the test.
        ASSERT_EQ(dlg.rgTableType->Count(), 1);
        EXPECT_EQ(dlg.rgTableType->Button(0)->text(), "HTML file (*.htm)");
        EXPECT_EQ(dlg.rgTableType->ItemIndex(), 0);
        dlg.btnOk->click();
    });
    monitor->RunExport(true);
    EXPECT_EQ(monitor->TableType(), T::teHTML);
    // Changing the target also changes the name: orders.txt loses its extension and takes the HTML
    // target's HTM. The case matters, because the file is read back under this name on a file
    // system that may tell the cases apart.
    EXPECT_EQ(monitor->FileName, Path("orders.HTM").toStdString());
    EXPECT_EQ(ReadBack("html", Path("orders.HTM")), ExpectedRows(true));
}

// With nothing to offer, RunExport(true) must return before it opens the window and before it
// exports, leaving the file name as it was.
TEST_F(ExportWizardMonitor, EmptyFormatsShowNothingAndRunNothing)
{
    auto monitor = Monitor(T::teText, "orders.txt");
    monitor->Formats = TExportFormatTypes{};
    DialogScript dialogs;  // any window would be a failure
    monitor->RunExport(true);
    EXPECT_FALSE(QFile::exists(Path("orders.txt")));
    EXPECT_EQ(monitor->FileName, Path("orders.txt").toStdString());
}

// Clicks through the whole target list and checks after each click which controls are enabled, so
// a rule that fails to undo the previous target's state is caught too.
TEST_F(ExportWizardMonitor, TheTargetRulesEnableTheirControls)
{
    TKVExportMonitor monitor;
    DialogScript dialogs;
    dialogs.ExpectWindow("frmExportDlg", [](QDialog& window) {
        auto& dlg = static_cast<TfrmExportDlg&>(window);
        for (int i = 0; i < dlg.rgTableType->Count(); ++i) {
            // Button i belongs to Targets[i]. Reading the target from the window keeps the rules
            // below tied to what was really clicked.
            const T target = dlg.Targets[std::size_t(i)];
            SCOPED_TRACE(i);
            dlg.rgTableType->Button(i)->click();
            const bool textLike = target == T::teText || target == T::teClipboard;
            EXPECT_EQ(dlg.rgSeparator->isEnabled(), textLike);
            EXPECT_EQ(dlg.cbFixed->isEnabled(), target == T::teText);
            // The symbol box needs two things at once: a target that uses separators, and entry 4
            // of the separator group, the one for another symbol.
            EXPECT_EQ(dlg.edSymbol->isEnabled(), textLike && dlg.rgSeparator->ItemIndex() == 4);
            // The first two entries in the list offer neither a title row nor a character set;
            // from index 2 on both controls are enabled.
            EXPECT_EQ(dlg.cbAddTitle->isEnabled(), i > 1);
            EXPECT_EQ(dlg.cbCharacterSet->isEnabled(), i > 1);
            EXPECT_EQ(dlg.edFileName->isEnabled(), target != T::teClipboard);
            EXPECT_EQ(dlg.btnOpenDlg->isEnabled(), target != T::teClipboard);
        }
        // Using the target's number as a button index works because this monitor offers the full
        // set of formats. With a reduced set the two would drift apart.
        dlg.rgTableType->Button(int(T::teClipboard))->click();
        // The clipboard has no file extension, so the one in the box is removed. Choosing text
        // again below has to bring TXT back onto the same base name.
        EXPECT_FALSE(dlg.edFileName->text().contains('.'));
        dlg.rgTableType->Button(int(T::teText))->click();
        EXPECT_TRUE(dlg.rgSeparator->isEnabled());
        EXPECT_TRUE(dlg.edFileName->text().endsWith("KVExport.TXT"));
        dlg.reject();
    });
    monitor.RunExport(true);
}

// A separator outside the fixed entries must survive the trip into the window: '|' selects entry 4
// and appears in the symbol box. Clearing that box does not block OK; the monitor then gets '\0'
// as its separator.
TEST_F(ExportWizardMonitor, OtherSymbolSeparatorAndItsEmptyBox)
{
    auto monitor = Monitor(T::teText, "orders.txt");
    monitor->Separator = '|';
    DialogScript dialogs;
    dialogs.ExpectWindow("frmExportDlg", [](QDialog& window) {
        auto& dlg = static_cast<TfrmExportDlg&>(window);
        EXPECT_EQ(dlg.rgSeparator->ItemIndex(), 4);
        EXPECT_EQ(dlg.edSymbol->text(), "|");
        EXPECT_TRUE(dlg.edSymbol->isEnabled());
        dlg.edSymbol->clear();
        dlg.btnOk->click();
    });
    monitor->RunExport(true);
    EXPECT_EQ(monitor->Separator, '\0');
}

// Calls the setup window directly, without a run. ShowExportSetup takes the settings by reference
// and writes them back on OK, so the locals are both its input and its result.
TEST_F(ExportWizardMonitor, FileNameBoxKeepsTheCaseAndGuardsOk)
{
    std::string fileName = "x", tableName;
    // A value of 2 does not tick the selected-record box, and confirming the unticked box turns it
    // into 0.
    int selection = 2;
    bool blankIfZero = false, fixed = false, addTitle = false;
    char separator = '\t';
    TCharacterSet characterSet = TCharacterSet::csEBCDIC;
    T tableType = T::teText;
    TKVExportMonitor monitor;
    DialogScript dialogs;
    dialogs.ExpectWindow("frmExportDlg", [&](QDialog& window) {
        auto& dlg = static_cast<TfrmExportDlg&>(window);
        EXPECT_FALSE(dlg.cbSelectedRecord->isChecked());
        // EBCDIC is not in the list, so the box has no current entry. OK must not read that -1
        // back as a character set.
        EXPECT_EQ(dlg.cbCharacterSet->currentIndex(), -1);
        // An empty name disables OK at once, and the next text enables it again without leaving
        // the box.
        dlg.edFileName->clear();
        EXPECT_FALSE(dlg.btnOk->isEnabled());
        // The name has a second dot and mixed case, to show that the base name is not shortened or
        // changed in case. No such file exists, so OK raises no question about replacing it.
        dlg.edFileName->setText(Path("Mixed.Case.TXT"));
        EXPECT_TRUE(dlg.btnOk->isEnabled());
        dlg.btnOk->click();
    });
    ASSERT_TRUE(ShowExportSetup(monitor, fileName, tableName, DefaultExportFormats(), selection, blankIfZero, fixed,
                                addTitle, separator, characterSet, tableType));
    EXPECT_EQ(fileName, Path("Mixed.Case.TXT").toStdString());
    EXPECT_EQ(selection, 0);
    // EBCDIC has no entry, so it stays.
    EXPECT_EQ(characterSet, TCharacterSet::csEBCDIC);
}

TEST_F(ExportWizardMonitor, AnExistingFileAsksBeforeItIsReplaced)
{
    // The name already ends in TXT, the text target's own extension, so the name the window checks
    // is the same as the file's, case included.
    QFile existing(Path("orders.TXT"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    auto monitor = Monitor(T::teText, "orders.TXT");
    monitor->Separator = ',';
    DialogScript dialogs;
    dialogs.ExpectWindow("frmExportDlg", [&](QDialog& window) {
        auto& dlg = static_cast<TfrmExportDlg&>(window);
        // Registered inside the callback, right before the click that raises it, because the
        // message appears and is answered during click(). Answering No must keep the setup window
        // open.
        dialogs.ExpectMessage(TMsgDlgType::mtWarning, "already exists. Do you want to replace it?", TModalResult::mrNo);
        dlg.btnOk->click();
        // A result of 0 shows that the window was not accepted by the first click; Accepted would
        // be 1.
        EXPECT_EQ(dlg.result(), 0);
        // The script matches a part of the message, so the first expectation checks its wording
        // and this one checks that it names the file.
        dialogs.ExpectMessage(TMsgDlgType::mtWarning, Path("orders.TXT"), TModalResult::mrYes);
        dlg.btnOk->click();
    });
    monitor->RunExport(true);
    EXPECT_EQ(monitor->Statistic.Result, TKVEResult::erCompleted);
}

// An existing database is a normal target for Access, since a table is added to it. The script
// therefore expects no warning about replacing the file, and an unexpected one would fail the
// test. Calling ShowExportSetup instead of RunExport avoids needing the Access writer, which is
// not available here.
TEST_F(ExportWizardMonitor, AccessAsksOnlyForTheTableName)
{
    QFile existing(Path("db.MDB"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    std::string fileName = Path("db.MDB").toStdString(), tableName = "Orders";
    int selection = 0;
    bool blankIfZero = false, fixed = false, addTitle = false;
    char separator = '\t';
    TCharacterSet characterSet = TCharacterSet::csANSI_WINDOWS;
    T tableType = T::teAccess;
    TKVExportMonitor monitor;
    DialogScript dialogs;
    dialogs.ExpectWindow("frmExportDlg", [&](QDialog& window) {
        auto& dlg = static_cast<TfrmExportDlg&>(window);
        // An empty optional answers the table-name prompt with Cancel, which returns to the setup
        // window instead of closing it.
        dialogs.ExpectInput("Table name:", std::nullopt);
        dlg.btnOk->click();  // cancelled: the window stays
        // The second prompt must again propose the original name, so the cancelled one has changed
        // nothing. Setting request.value and returning true acts as typing Sales and pressing OK.
        dialogs.ExpectInput("Table name:", [](tavix::ui::InputRequest& request) {
            EXPECT_EQ(request.caption, "Table name:");
            EXPECT_EQ(request.value, "Orders");
            request.value = "Sales";
            return true;
        });
        dlg.btnOk->click();
    });
    ASSERT_TRUE(ShowExportSetup(monitor, fileName, tableName, DefaultExportFormats(), selection, blankIfZero, fixed,
                                addTitle, separator, characterSet, tableType));
    EXPECT_EQ(tableName, "Sales");
    EXPECT_EQ(tableType, T::teAccess);
}

// Two steps are kept apart: the file dialog's answer goes into the name box at once, but reaches
// the monitor only through OK. After a reject the monitor still has its old name.
TEST_F(ExportWizardMonitor, TheFileButtonOffersTheTargetsPattern)
{
    auto monitor = Monitor(T::teText, "orders.txt");
    DialogScript dialogs;
    dialogs.ExpectWindow("frmExportDlg", [&](QDialog& window) {
        auto& dlg = static_cast<TfrmExportDlg&>(window);
        dialogs.ExpectFile(tavix::ui::DialogKind::SaveFile, "Export to", [&](tavix::ui::FileRequest& request) {
            // The filter pairs a description with its pattern, separated by a bar. Just the start
            // is compared, so further entries may follow.
            EXPECT_TRUE(request.filter.startsWith("Text file (*.txt)|*.TXT"));
            EXPECT_EQ(request.defaultExt, "TXT");
            request.files = QStringList{Path("chosen.TXT")};
            return true;
        });
        dlg.btnOpenDlg->click();
        EXPECT_EQ(dlg.edFileName->text(), Path("chosen.TXT"));
        dlg.reject();
    });
    monitor->RunExport(true);
    EXPECT_EQ(monitor->FileName, Path("orders.txt").toStdString());
}

} // namespace

} // namespace tavix::exporter::test
