// The engine window's Export as a user runs it: one wizard per frame, used
// for one table after another. Each script names the table it reads (run by
// Python's sqlite3), a Paradox export leaves the grid following the next
// table, a cancelled export leaves no file that looks complete, and dates
// follow the Data Formats page in every target that writes them as text.
#include "app/wizards_end_to_end/WizardsSupport.h"

#include "export/KVEStat.h"
#include "isam/dataset/TarnTable.h"
#include "platform/ui/DBGrid.h"

#include <QLineEdit>

#include <tuple>

namespace tavix::app::testing {

namespace {

class WizardsEndToEndExport : public WizardsWindow {};

// Runs the script into an empty database holding the tables; the number of
// rows each table got.
std::string RunScript(const QString& path)
{
    return Python(R"(
import sqlite3, sys
db = sqlite3.connect(':memory:')
db.execute('CREATE TABLE CUSTOMER (ID, NAME, CITY, COUNTRY, CREDIT)')
for t in ('ORDERS', 'ORDERS_2024'):
    db.execute('CREATE TABLE ' + t + ' (ID, CUSTOMER_ID, ORDER_DATE, PRODUCT, QUANTITY, AMOUNT)')
db.executescript(open(sys.argv[1], encoding='cp1252').read())
print(','.join(str(db.execute('SELECT COUNT(*) FROM ' + t).fetchone()[0]) for t in ('CUSTOMER', 'ORDERS', 'ORDERS_2024')))
)",
                  {path});
}

TEST_F(WizardsEndToEndExport, EachSqlScriptFillsTheTableItWasExportedFrom)
{
    ExportShown(TTableTypeExport::teSQL, OutFile("customer.sql"));
    EXPECT_EQ(RunScript(OutFile("customer.sql")), "8,0,0");
    Select("ORDERS");
    ExportShown(TTableTypeExport::teSQL, OutFile("orders.sql"), [](TfrmKVEWizard& w) {
        EXPECT_EQ(w.cbTableNames->currentText().toStdString(), "ORDERS");
    });
    EXPECT_EQ(RunScript(OutFile("orders.sql")), "0,10,0");

    // A name the user types is the script's for that table, and for no other.
    ExportShown(TTableTypeExport::teSQL, OutFile("renamed.sql"),
                [](TfrmKVEWizard& w) { w.cbTableNames->setEditText("ORDERS_2024"); });
    EXPECT_EQ(RunScript(OutFile("renamed.sql")), "0,0,10");
    ExportShown(TTableTypeExport::teSQL, OutFile("renamed2.sql"), [](TfrmKVEWizard& w) {
        EXPECT_EQ(w.cbTableNames->currentText().toStdString(), "ORDERS_2024");
    });
    EXPECT_EQ(RunScript(OutFile("renamed2.sql")), "0,0,10");
    Select("CUSTOMER");
    ExportShown(TTableTypeExport::teSQL, OutFile("again.sql"));
    EXPECT_EQ(RunScript(OutFile("again.sql")), "8,0,0");
}

TEST_F(WizardsEndToEndExport, AParadoxExportLeavesTheGridFollowingTheNextTable)
{
    db::TDataSet& data = Window->tblData;
    auto& grid = *Window->frameTableData->dbgData;
    Select("ORDERS");
    ExportShown(TTableTypeExport::teParadox, OutFile("orders.db"));
    ASSERT_TRUE(QFile::exists(OutFile("orders.db")));
    EXPECT_FALSE(data.ControlsDisabled());

    Select("CUSTOMER");
    grid.repaint();
    QApplication::processEvents();
    ASSERT_EQ(grid.Columns().Count(), 5);
    EXPECT_EQ(grid.Columns()[4]->FieldName().toStdString(), "CREDIT");
    EXPECT_EQ(grid.Columns()[4]->Field(), data.FindField("CREDIT"));

    // An export that stops on a failure (the empty credit of row 4) gives
    // the grid back too.
    ExportShown(TTableTypeExport::teParadox, OutFile("customer.db"), {}, "Error of data export.");
    EXPECT_FALSE(data.ControlsDisabled());
    Select("ORDERS");
    grid.repaint();
    QApplication::processEvents();
    ASSERT_EQ(grid.Columns().Count(), 6);
    EXPECT_EQ(grid.Columns()[2]->Field(), data.FindField("ORDER_DATE"));
    // A later export reads the table shown.
    ExportShown(TTableTypeExport::teText, OutFile("orders.txt"), [](TfrmKVEWizard& w) {
        w.cbAddTitle->setChecked(true);
        w.rgSeparator->SetItemIndex(1);
    });
    EXPECT_EQ(FileText(OutFile("orders.txt")).substr(0, 10), "\"ID\"\t\"CUST");
}

TEST_F(WizardsEndToEndExport, ACancelledExportLeavesNoFile)
{
    // The user presses Cancel in the progress window while the rows are written.
    for (const auto& [target, name] : std::vector<std::pair<TTableTypeExport, const char*>>{
             {TTableTypeExport::teXML, "customer.xml"}, {TTableTypeExport::teHTML, "customer.htm"},
             {TTableTypeExport::teText, "customer.txt"}}) {
        db::TDataSet& data = Window->tblData;
        int seen = 0;
        const auto before = data.AfterScroll;
        data.AfterScroll = [&](db::TDataSet&) {
            // The third record reached by the export: the cancel comes.
            if (++seen == 3)
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* progress = qobject_cast<exporter::TfrmKVEProcess*>(top); progress && progress->isVisible())
                        progress->btnCancel->click();
        };
        ExportShown(target, OutFile(name), [](TfrmKVEWizard& w) { w.cbAddTitle->setChecked(true); });
        data.AfterScroll = before;
        EXPECT_GE(seen, 3) << name;
        EXPECT_FALSE(QFile::exists(OutFile(name))) << name << ": " << FileText(OutFile(name));
    }
}

TEST_F(WizardsEndToEndExport, DatesFollowTheDataFormatsPageInEveryTextTarget)
{
    Select("ORDERS");
    // Year-month-day, "-", four-digit years, leading zeros.
    const auto formats = [](TfrmKVEWizard& w) {
        w.cbDateOrder->setCurrentIndex(2);
        w.edDateDelimiter->setText("-");
        w.cbFourDigitYear->setChecked(true);
        w.cbLeadingZeros->setChecked(true);
    };
    for (const auto& [target, name] : std::vector<std::pair<TTableTypeExport, const char*>>{
             {TTableTypeExport::teText, "orders.txt"}, {TTableTypeExport::teWKS, "orders.wk1"}}) {
        ExportShown(target, OutFile(name), formats);
        const std::string text = FileText(OutFile(name));
        EXPECT_NE(text.find("2024-01-05"), std::string::npos) << name << ":\n" << text.substr(0, 400);
        EXPECT_EQ(text.find("1-5-2024"), std::string::npos) << name;
    }
    // SYLK and DIF hold a date as a numeric cell, its day number (2024-01-05
    // is 45296), so a spreadsheet can reckon with it; no text form is written.
    for (const auto& [target, name, cell] : std::vector<std::tuple<TTableTypeExport, const char*, const char*>>{
             {TTableTypeExport::teSYLK, "orders.slk", ";K45296\r\n"}, {TTableTypeExport::teDIF, "orders.dif", "0,45296\r\n"}}) {
        ExportShown(target, OutFile(name), formats);
        const std::string text = FileText(OutFile(name));
        EXPECT_NE(text.find(cell), std::string::npos) << name << ":\n" << text.substr(0, 400);
        EXPECT_EQ(text.find("1-5-2024"), std::string::npos) << name;
    }
    // The PDF's text as pdftotext reads it.
    ExportShown(TTableTypeExport::tePDF, OutFile("orders.pdf"), formats);
    QProcess pdftotext;
    pdftotext.start("pdftotext", {OutFile("orders.pdf"), "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const std::string pdfText = pdftotext.readAllStandardOutput().toStdString();
    EXPECT_NE(pdfText.find("2024-01-05"), std::string::npos) << pdfText.substr(0, 400);
}

} // namespace

} // namespace tavix::app::testing
