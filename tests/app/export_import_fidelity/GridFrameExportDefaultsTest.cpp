// The grid frame's export wizard left at the frame's defaults, as a new user
// leaves it: the user picks the target and the file and nothing else. The
// text target writes CSV that Python's csv module reads back value for value,
// and no file, XLS included, gains a line the user did not write.
#include "app/handoffs/ExportHandoff.h"
#include "app/handoffs/Handoffs.h"
#include "app/settings/Options.h"
#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "export/KVERadioGroup.h"
#include "export/KVEWizardForm.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/ui/DialogScript.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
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

// The rows as python csv (comma, double quote, strict) or xlrd read them.
Rows ReadBack(const char* kind, const QString& path)
{
    // Raw bytes are read so that a UTF-8 byte order mark can be cut off; left in, it would stick
    // to the first title and "ID" would not match. newline='' keeps the "\r\n" inside a quoted
    // value. xlrd gives numbers as floats, so text() turns 1.0 into "1", and its log goes to a
    // StringIO because stdout must carry the JSON alone.
    const char* script = R"(
import csv, io, json, sys
kind, path = sys.argv[1:3]
def text(v):
    if isinstance(v, float) and v == int(v):
        v = int(v)
    return str(v)
if kind == 'csv':
    raw = open(path, 'rb').read()
    data = raw[3:] if raw.startswith(b'\xef\xbb\xbf') else raw
    rows = list(csv.reader(io.StringIO(data.decode('utf-8'), newline=''), strict=True))
else:
    import xlrd
    sheet = xlrd.open_workbook(path, logfile=io.StringIO()).sheet_by_index(0)
    rows = [[text(sheet.cell_value(r, c)) for c in range(sheet.row_len(r))] for r in range(sheet.nrows)]
print(json.dumps(rows))
)";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, kind, path});
    // These are EXPECT checks because a fatal assertion cannot be used in a function that returns
    // a value. If Python fails, its output does not parse, the rows stay empty and the caller's
    // comparison fails as well.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    Rows rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        rows.emplace_back();
        for (const QJsonValue& cell : row.toArray())
            rows.back().push_back(cell.toString().toStdString());
    }
    return rows;
}

class ExportImportFidelityGridFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Runs after `saved` has copied the hand-offs, so TearDown can put the earlier ones back
        // for later tests.
        InstallExportHandoff();
        using db::TFieldType;
        dataSet.FieldDefs().Add("ID", TFieldType::ftInteger);
        dataSet.FieldDefs().Add("NAME", TFieldType::ftString, 30);
        dataSet.SetPublishedTableName("CUSTOMER.DB");
        dataSet.Open();
        // Each name needs CSV quoting for its own reason: a comma, double quotes (Say "hi" is
        // written as "Say ""hi""") and a line break, which spreads one record over two lines of
        // the file.
        for (const auto& [id, name] : std::vector<std::pair<int, std::string>>{
                 {1, "Smith, John"}, {2, "Say \"hi\""}, {3, "two\r\nlines"}})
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
        // The frame goes first, while the source and options it points to are still there; then
        // the source lets go of the data set.
        frame.reset();
        source.SetDataSet(nullptr);
        Handoffs() = saved;
    }

    // The user's only answers: the target, titles and the file.
    static ui::WindowScript Answer(TTableTypeExport target, const QString& file)
    {
        // Captured by value: the script runs later, when the wizard opens, and by then Answer's
        // own parameters are gone.
        return [target, file](QDialog& dialog) {
            auto& w = static_cast<TfrmKVEWizard&>(dialog);
            w.rgTableType->Button(int(target))->click();
            // The button was picked by the enum's number, so this catches a radio group whose
            // order no longer follows TTableTypeExport.
            ASSERT_EQ(w.SelectedTarget(), target);
            w.cbAddTitle->setChecked(true);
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
    // IDs are text here because ReadBack turns every cell into a string. The whole list is
    // compared, so an added footer or blank row fails the test.
    const Rows expected{{"ID", "NAME"}, {"1", "Smith, John"}, {"2", "Say \"hi\""}, {"3", "two\r\nlines"}};
};

TEST_F(ExportImportFidelityGridFrame, DefaultsWriteCsvAndXlsWithTheRowsAlone)
{
    ui::DialogScript dialogs;
    const QString csv = folder.filePath("customers.csv");
    dialogs.ExpectWindow("frmKVEWizard", Answer(TTableTypeExport::teText, csv));
    // Calls the grid's export handler directly; the expected window must be registered before
    // this, as the wizard is answered during the call.
    frame->dbgData->OnExportData(*frame->dbgData);
    EXPECT_EQ(ReadBack("csv", csv), expected);

    const QString xls = folder.filePath("customers.xls");
    dialogs.ExpectWindow("frmKVEWizard", Answer(TTableTypeExport::teXLS, xls));
    frame->dbgData->OnExportData(*frame->dbgData);
    EXPECT_EQ(ReadBack("xls", xls), expected);
}

} // namespace

} // namespace tavix::app::testing
