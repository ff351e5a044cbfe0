// The print and export setup dialog, driven by script through the dialog
// service: copies, collation and page range into the printout, the export
// types and file names, and Cancel giving back the printer chosen before.
#include "EngineFixture.h"

#include "report/ExportRegistry.h"
#include "report/KVRPESet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace tavix::report {
namespace {

using testing::Printed;
using testing::RecordingPrinter;
using testing::TestReport;
using Sheets = std::vector<std::pair<int, int>>;

// Members are built in this order and destroyed in reverse, so the printer exists before
// CurrentPrinter takes its reference and outlives it. TearDown asks the dialog scope whether its
// scripts were used up, so a window that never opened does not pass unnoticed.
class ReportEngineSetupTest : public ::testing::Test {
protected:
    RecordingPrinter printer;
    CurrentPrinter current{printer};
    ui::ScriptedDialogsScope dialogs{testing::FailTest()};
    // Five pages with two bars each. A sheet is named by zero-based page and bar, so page 2 is {1,
    // 0} and {1, 1}.
    TestReport report{5, 2};
    void SetUp() override { report.Prepare(); }
    void TearDown() override { dialogs.VerifyAllConsumed(); }
};

TEST_F(ReportEngineSetupTest, CopiesCollateAndRange)
{
    struct Case {
        const char* copies;
        bool collate;
        const char* range;
        Sheets printed;
    };
    // Collated copies repeat the whole selection: "2,4" twice gives pages 2, 4, 2, 4 with both
    // bars each time. Zero copies print nothing, and "4-9" ends at page 5, the last one.
    const Case cases[] = {
        {"2", true, "2,4", {{1, 0}, {1, 1}, {3, 0}, {3, 1}, {1, 0}, {1, 1}, {3, 0}, {3, 1}}},
        {"0", true, "2,4", {}},
        {"x", false, "4-9", {{3, 0}, {3, 1}, {4, 0}, {4, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copies);
        // The script is queued before PrintDialog opens the window. It may capture the case by
        // reference because it runs while PrintDialog is still on the stack.
        dialogs.ExpectWindow("frmPrintSetup", [&](QDialog& dialog) {
            auto& setup = static_cast<TfrmPrintSetup&>(dialog);
            EXPECT_EQ(setup.windowTitle(), "Print setup dialog");
            // This holds in later passes too, although the pass before chose a range, so that
            // choice is not carried over.
            EXPECT_TRUE(setup.rbAll->isChecked());
            setup.edCopy->setText(c.copies);
            setup.cbCollate->setChecked(c.collate);
            setup.rbRange->setChecked(true);
            setup.edPages->setText(c.range);
            setup.btnOK->click();
        });
        EXPECT_TRUE(report.PrintDialog());
        // The second case expects an empty list right after eight sheets were printed, so the list
        // must cover the current pass alone.
        EXPECT_EQ(Printed(printer), c.printed);
    }
    EXPECT_EQ(report.PrinterSetting.Copies(), 1);  // "x" means one copy
}

TEST_F(ReportEngineSetupTest, CancelRestoresPrinterChosenThroughProperties)
{
    printer.index = 0;
    dialogs.ExpectWindow("frmPrintSetup", [&](QDialog& dialog) {
        auto& setup = static_cast<TfrmPrintSetup&>(dialog);
        // The inner window is queued from within the outer script, before the click that opens it.
        dialogs.ExpectWindow("PrinterSetupDialog", [&](QDialog& system) {
            Printer().SetPrinterIndex(1);  // the user picks the plotter
            system.accept();
        });
        setup.btnPrinter->click();
        // The new printer is already in force while the dialog is open, so index 0 after Cancel is
        // a real restore and not a change that never happened.
        EXPECT_EQ(printer.index, 1);
        EXPECT_EQ(setup.cbPrinterName->currentText(), "Plotter");
        setup.btnCancel->click();
    });
    EXPECT_FALSE(report.PrintDialog());
    EXPECT_EQ(printer.index, 0);
    EXPECT_TRUE(Printed(printer).empty());
}

TEST_F(ReportEngineSetupTest, ExportDialogSavesOrExports)
{
    QTemporaryDir dir;
    // First type: the saved report file, with the page range.
    dialogs.ExpectWindow("frmPrintSetup", [&](QDialog& dialog) {
        auto& setup = static_cast<TfrmPrintSetup&>(dialog);
        EXPECT_EQ(setup.windowTitle(), "Export setup dialog");
        EXPECT_EQ(setup.cbExportType->itemText(0), "KVReport generated");
        // Item 0 is the report's own format; the registered exporters add one item each.
        EXPECT_EQ(setup.cbExportType->count(), 1 + int(RegisteredExports().size()));
        EXPECT_EQ(setup.edFileName->text(), dir.filePath("given.kvp"));
        setup.rbOdd->setChecked(true);
        setup.btnOK->click();
    });
    QString name = dir.filePath("given.kvp");
    EXPECT_TRUE(report.ExportDialog(name));
    // Starts without pages, so what is found below came from the file.
    TestReport loaded(0, 0);
    loaded.LoadFromFile(name);
    EXPECT_EQ(loaded.Pages().size(), 6u);  // pages 1, 3 and 5 with two bars
    // Page 2 is even and was left out. The saved pages keep their own numbers; renumbered from
    // zero, index 1 would exist.
    EXPECT_EQ(loaded.FindPage(1, 0), nullptr);

    // Another type takes its extension and goes through its exporter.
    dialogs.ExpectWindow("frmPrintSetup", [&](QDialog& dialog) {
        auto& setup = static_cast<TfrmPrintSetup&>(dialog);
        setup.edFileName->setText(dir.filePath("out"));
        // Picking the type adds the extension at once, before OK. Looking it up by class name
        // keeps the test independent of the list order.
        setup.cbExportType->setCurrentIndex(setup.cbExportType->findData("TKVRExportToText"));
        EXPECT_EQ(setup.edFileName->text(), dir.filePath("out.TXT"));
        setup.rbCurrent->setChecked(true);
        setup.btnOK->click();
    });
    // Indexes count from zero, so the current sheet is page 2, bar 0, the one expected in the text
    // below.
    report.SetPageIndex(1);
    report.SetBarIndex(0);
    // Emptied so that the name checked afterwards can only have come back from the dialog through
    // the argument.
    name.clear();
    EXPECT_TRUE(report.ExportDialog(name));
    EXPECT_EQ(name, dir.filePath("out.TXT"));
    QFile text(name);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QString body = QString::fromLatin1(text.readAll());
    EXPECT_TRUE(body.contains("Page 2 bar 0"));
    EXPECT_FALSE(body.contains("Page 1 bar 0"));
}

} // namespace
} // namespace tavix::report
