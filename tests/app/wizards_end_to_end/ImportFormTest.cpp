// The import wizard window on the engine window's table: it finds a sheet's
// title row (a sheet written by Python's xlwt) and a text file's line ends
// and says so, and the mappings grid's Source editor opens on a click and
// stays open while its list is dropped down.
#include "app/wizards_end_to_end/WizardsSupport.h"

#include "import/KVIRadioGroup.h"
#include "platform/ui/StringGrid.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QTest>

namespace tavix::app::testing {

namespace {

using importer::TKVIWizardDlg;
using importer::TTableTypeImport;
using importer::TfrmKVIWizard;

// Drives the import wizard's own form from within Execute. Each test first queues a callback
// through Dialogs.ExpectWindow, then calls Execute; the callback walks to a step, checks what the
// form shows there and ends the dialog with btnLast and btnCancel. The fixture holds one prepared
// Wizard, and tests that need untouched settings build another on the same table.
class WizardsEndToEndImportForm : public WizardsWindow {
protected:
    void SetUp() override
    {
        // The base goes first because Window, whose table is handed to the wizard below, belongs
        // to it.
        WizardsWindow::SetUp();
        Wizard.AnimatedStatus = false;
        Wizard.Options.Exclude(importer::TKVIOption::soShowMessage);
        Wizard.SetDataSet(&Window->tblData);
        Wizard.SetupSpecificationOnly = true;
    }
    // Presses Next until the step is reached. A form already past the step gets no click and fails
    // the check. The assertion leaves only this helper, so the calling callback carries on and can
    // still end the dialog.
    void Walk(TfrmKVIWizard& form, int step)
    {
        // At most 12 clicks: a Next that refuses to advance ends in a failed check instead of an
        // endless loop.
        for (int guard = 0; guard < 12 && form.CurrentStep() < step; ++guard)
            form.btnNext->click();
        ASSERT_EQ(form.CurrentStep(), step);
    }
    TKVIWizardDlg Wizard;
};

TEST_F(WizardsEndToEndImportForm, ASheetsTitleRowIsFoundAndPassedOver)
{
    const QString xls = OutFile("people.xls");
    Python(R"(
import sys, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet('People')
for r, row in enumerate([['ID', 'NAME', 'CREDIT'], [50, 'Ida', 12.5], [51, 'Jon', 7]]):
    for c, value in enumerate(row):
        sheet.write(r, c, value)
book.save(sys.argv[1])
)",
           {xls});
    Wizard.TableType = TTableTypeImport::teXLS;
    Wizard.SourceFileName = xls.toStdString();
    // Starts at the title row, so the 2 expected below has to come from the wizard's own search.
    Wizard.RowFirst = 1;
    Wizard.SetMappings({"ID=Field1"});
    Dialogs.ExpectWindow("frmKVIWizard", [this](QDialog& dialog) {
        auto& form = static_cast<TfrmKVIWizard&>(dialog);
        Walk(form, 4);
        EXPECT_EQ(form.edFirstRow->text().toStdString(), "2");
        // isHidden asks about the label's own state, whereas isVisible would also depend on its
        // parents being shown.
        EXPECT_FALSE(form.lblTitlesFound->isHidden());
        EXPECT_EQ(form.lblTitlesFound->text().toStdString(), "Row 1 holds column titles: the import starts at row 2.");
        // On the last step btnCancel is the button that executes, so btnLast has to be clicked
        // before it.
        form.btnLast->click();
        form.btnCancel->click();
    });
    Wizard.Execute();
    // The row found in the form must also reach the wizard object, where it replaces the 1 set
    // above.
    EXPECT_EQ(Wizard.RowFirst, 2);

    // A sheet whose first row is data keeps row 1.
    Python(R"(
import sys, xlwt
book = xlwt.Workbook()
sheet = book.add_sheet('People')
for r, row in enumerate([[50, 'Ida', 12.5], [51, 'Jon', 7]]):
    for c, value in enumerate(row):
        sheet.write(r, c, value)
book.save(sys.argv[1])
)",
           {OutFile("data.xls")});
    // The shared Wizard now carries RowFirst 2, so this sheet needs a wizard of its own.
    TKVIWizardDlg other;
    other.AnimatedStatus = false;
    other.SetDataSet(&Window->tblData);
    other.SetupSpecificationOnly = true;
    other.TableType = TTableTypeImport::teXLS;
    other.SourceFileName = OutFile("data.xls").toStdString();
    other.SetMappings({"ID=Field1"});
    Dialogs.ExpectWindow("frmKVIWizard", [this](QDialog& dialog) {
        auto& form = static_cast<TfrmKVIWizard&>(dialog);
        Walk(form, 4);
        EXPECT_EQ(form.edFirstRow->text().toStdString(), "1");
        EXPECT_TRUE(form.lblTitlesFound->text().isEmpty());
        form.btnLast->click();
        form.btnCancel->click();
    });
    other.Execute();
}

TEST_F(WizardsEndToEndImportForm, ATextFilesLineEndsAreFound)
{
    // The same two records each time, differing only in their line ends. CRLF contains both other
    // marks, so reporting either one alone fails.
    for (const auto& [bytes, found] : std::vector<std::pair<std::string, std::string>>{
             {"1   Anna\n2   Bruno\n", "LF"}, {"1   Anna\r\n2   Bruno\r\n", "CRLF"}, {"1   Anna\r2   Bruno\r", "CR"}}) {
        // One name serves all three passes. WriteOnly truncates, which matters when the 19 bytes
        // of the CR case follow the 21 of the CRLF case.
        QFile file(OutFile("fixed.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(bytes));
        // Closing flushes the buffered bytes before the wizard reads the file.
        file.close();
        TKVIWizardDlg wizard;
        wizard.AnimatedStatus = false;
        wizard.SetDataSet(&Window->tblData);
        wizard.SetupSpecificationOnly = true;
        wizard.TableType = TTableTypeImport::teText;
        wizard.SourceFileName = OutFile("fixed.txt").toStdString();
        wizard.SetMappings({"ID=Field1"});
        Dialogs.ExpectWindow("frmKVIWizard", [&](QDialog& dialog) {
            auto& form = static_cast<TfrmKVIWizard&>(dialog);
            Walk(form, 3);
            EXPECT_EQ(form.cbRecSeparator->currentText().toStdString(), found);
            EXPECT_EQ(form.lblLineEndsFound->text().toStdString(), "Line ends found in the file: " + found);
            form.btnLast->click();
            form.btnCancel->click();
        });
        wizard.Execute();
    }
}

TEST_F(WizardsEndToEndImportForm, TheSourceEditorOpensOnAClickAndKeepsItsList)
{
    QFile file(OutFile("rows.csv"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ID,NAME\r\n1,Anna\r\n");
    file.close();
    Wizard.TableType = TTableTypeImport::teText;
    Wizard.SourceFileName = OutFile("rows.csv").toStdString();
    Wizard.SetFieldDelimiter(importer::TKVIFieldDelimiter::fdComma);
    Dialogs.ExpectWindow("frmKVIWizard", [this](QDialog& dialog) {
        auto& form = static_cast<TfrmKVIWizard&>(dialog);
        Walk(form, 7);
        ui::TStringGrid& grid = *form.sgMappings;
        ASSERT_GT(grid.RowCount(), 1);
        // The first Source cell is the selected one already: a click on it shows the editor.
        grid.SetCol(2);
        grid.SetRow(1);
        // Hidden first, so the check after the click cannot pass on a panel that was already open.
        form.pnlFields->setVisible(false);
        const QPoint centre = grid.CellRect(2, 1).center();
        // A Qt scroll area receives its mouse events on the viewport, so the click goes there and
        // not to the grid itself.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre);
        EXPECT_TRUE(form.pnlFields->isVisible());
        // The item picked in the list is the cell's source.
        ASSERT_GT(form.cbFields->count(), 1);
        form.cbFields->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
        // test emits it to stand for the pick.
        emit form.cbFields->activated(1);
        EXPECT_EQ(grid.Cells(2, 1).toStdString(), form.cbFields->itemText(1).toStdString());
        form.btnLast->click();
        form.btnCancel->click();
    });
    Wizard.Execute();
}

} // namespace

} // namespace tavix::app::testing
