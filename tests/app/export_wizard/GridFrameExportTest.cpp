// The grid frame's Export command with the program's export hand-off: the
// real wizard, answered by script, writes the frame's rows to CSV and XLS
// files that Python's csv module and python3-xlrd read back equal to the grid.
#include "app/handoffs/ExportHandoff.h"
#include "app/handoffs/Handoffs.h"
#include "app/settings/Options.h"
#include "app/datasources/frameData.h"
#include "controls/DBNavigator.h"
#include "controls/KVDBGrid.h"
#include "export/KVERadioGroup.h"
#include "export/KVEWizardForm.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/ui/DialogScript.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::app::testing {

namespace {

using exporter::TfrmKVEWizard;
using exporter::TTableTypeExport;
using Rows = std::vector<std::vector<std::string>>;

// Runs a Python script that parses the file and prints its rows as JSON, then turns that into
// strings. `kind` picks the reader: "csv" for the csv module, anything else for xlrd.
Rows ReadBack(const char* kind, const QString& path)
{
    // The CSV is decoded as cp1252 with comma and double quote, which must agree with the choices
    // made in Answer; strict=True makes malformed quoting an error. For XLS, range(sheet.ncols)
    // gives every row the width of the sheet, so a stray extra column shows up in all rows. A
    // float such as 2.0 becomes "2" to match the expected IDs.
    const char* script = R"(
import csv, json, sys
kind, path = sys.argv[1:3]
def text(v):
    if isinstance(v, float) and v == int(v):
        v = int(v)
    return str(v)
if kind == 'csv':
    with open(path, newline='', encoding='cp1252') as f:
        rows = list(csv.reader(f, delimiter=',', quotechar='"', strict=True))
else:
    import xlrd
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    rows = [[text(sheet.cell_value(r, c)) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
print(json.dumps(rows))
)";
    QProcess python;
    // With -c, sys.argv[0] is "-c" itself, so kind and path arrive as sys.argv[1:3].
    python.start("/usr/bin/python3", {"-c", script, kind, path});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    Rows rows;
    // Output that is not JSON gives an empty array, hence empty rows that differ from what the
    // test expects.
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        rows.emplace_back();
        for (const QJsonValue& cell : row.toArray())
            rows.back().push_back(cell.toString().toStdString());
    }
    return rows;
}

class ExportWizardGridFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        InstallExportHandoff();
        using db::TFieldType;
        dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
        dataSet.FieldDefs().Add("NAME", TFieldType::ftString, 30);
        dataSet.SetPublishedTableName("CUSTOMER.DB");
        dataSet.Open();
        // The second name holds both a comma and double quotes, so it must be quoted and its
        // quotes doubled. The apostrophe in the third has to come through unchanged.
        for (const auto& [id, name] : std::vector<std::pair<int, std::string>>{
                 {1, "Ann"}, {2, "Bob, \"Jr\""}, {3, "Cid's"}})
            dataSet.AppendRecord({sys::Variant(id), sys::Variant(name)});
        dataSet.First();
        source.SetDataSet(&dataSet);
        frame = std::make_unique<TframeGrid>();
        frame->Options = &options;
        frame->resize(800, 400);
        frame->SetDataSource(&source);
        frame->show();
    }
    void TearDown() override
    {
        // Destroyed before the source is detached, since the frame still refers to both the source
        // and the options.
        frame.reset();
        source.SetDataSet(nullptr);
        Handoffs() = saved;
    }

    // The user's answers: the target, the file, commas with double quotes,
    // titles, and no footer line.
    ui::WindowScript Answer(TTableTypeExport target, const QString& file)
    {
        return [target, file](QDialog& dialog) {
            auto& w = static_cast<TfrmKVEWizard&>(dialog);
            // Looked at before any answer is given, so these two checks describe the wizard as it
            // first appears.
            EXPECT_FALSE(w.pnlDescription->isHidden());
            EXPECT_TRUE(w.lblStep->isHidden());
            w.rgTableType->Button(int(target))->click();
            ASSERT_EQ(w.SelectedTarget(), target);
            w.cbAddTitle->setChecked(true);
            // Separator and qualifier are chosen by position, so reordering either list in the
            // wizard makes ReadBack split the text file differently.
            w.rgSeparator->SetItemIndex(3);
            w.cbQualifier->setCurrentIndex(1);
            // A footer would come back from ReadBack as an extra row after the data.
            w.memoFooter->clear();
            w.btnLastClick();
            w.edFileName->setText(file);
            w.btnCancel->click();
        };
    }

    THandoffs saved = Handoffs();
    QTemporaryDir folder;
    db::TCachedDataSet dataSet;
    db::TDataSource source;
    TTavixOptions options;
    std::unique_ptr<TframeGrid> frame;
    const Rows expected{{"ID", "NAME"}, {"1", "Ann"}, {"2", "Bob, \"Jr\""}, {"3", "Cid's"}};
};

TEST_F(ExportWizardGridFrame, TheExportCommandWritesTheGridsRows)
{
    TframeGrid& f = *frame;
    ASSERT_NE(f.KVEWizardDlg, nullptr);
    EXPECT_TRUE(f.KVDBNavigator->VisibleButtons().Contains(controls::TKVNavigateBtn::sbExport));
    // Calling an empty handler would fail in a less telling way, so its presence is asserted
    // first.
    ASSERT_TRUE(bool(f.dbgData->OnExportData));

    ui::DialogScript dialogs;
    const QString csv = folder.filePath("customers.csv");
    dialogs.ExpectWindow("frmKVEWizard", Answer(TTableTypeExport::teText, csv));
    f.dbgData->OnExportData(*f.dbgData);
    EXPECT_EQ(ReadBack("csv", csv), expected);

    // The second run starts from the first one's choices.
    const QString xls = folder.filePath("customers.xls");
    // Capturing by reference works here because the wizard runs inside the dbgDataExportData call
    // below, while `folder` and `xls` still exist.
    dialogs.ExpectWindow("frmKVEWizard", [&](QDialog& dialog) {
        auto& w = static_cast<TfrmKVEWizard&>(dialog);
        EXPECT_EQ(w.SelectedTarget(), TTableTypeExport::teText);
        // The name kept from the first run, with the text target's extension.
        EXPECT_EQ(w.edFileName->text().toStdString(), folder.filePath("customers.TXT").toStdString());
        // Answer only builds a script, which is run at once on this dialog. It comes after the
        // checks because it overwrites the target and file name they look at.
        Answer(TTableTypeExport::teXLS, xls)(dialog);
    });
    // The second run enters through the frame's own handler with the navigator as sender, where
    // the first went through the grid's event.
    f.dbgDataExportData(f.KVDBNavigator);
    EXPECT_EQ(ReadBack("xls", xls), expected);
}

} // namespace

} // namespace tavix::app::testing
