// The file preview of the sources read by their own preview routines (HTML,
// XML, Word, Access and ADO): each shows its columns and first records in
// step 6, the auto-map button maps them by position, and the data preview
// of step 8 is exactly what the import then writes.
#include "app/app_odbc/OdbcSupport.h"
#include "support/BuildPaths.h"
#include "import/DaoServer.h"
#include "import/import_mapping/MappingTestSupport.h"
#include "support/RunProgram.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>

#include <gmock/gmock.h>

namespace tavix::importer::test {
namespace {

// Takes small tables from five kinds of source and expects the same behaviour for each. A test
// writes its source, gets the expected columns and records, sets Wizard's type, file and rows or
// table, and calls PreviewAndImport, which walks the form and compares steps 6 and 8 and the
// destination. For Word, Access and ADO the expectation is what another program reads from the
// same file, brought into a Grid by SplitLines. HTML and XML are held against kPeople, whose
// ampersand, quotes, comma and umlaut must come through each format's escaping and encoding.
const Grid kPeople = {{"1", "Ann & Lee", "Oslo"}, {"2", "Bo \"Bob\" Ek, Jr.", "Zürich"}};

// Writes the Word fixture with python-docx: a title row, then the people.
constexpr const char* WriteDocument = R"(
import sys, docx
d = docx.Document()
d.add_paragraph('People')
rows = [('ID', 'FULL NAME', 'CITY'), ('1', 'Ann & Lee', 'Oslo'), ('2', 'Bo "Bob" Ek, Jr.', 'Zürich')]
t = d.add_table(rows=len(rows), cols=3)
for r, row in enumerate(rows):
    for c, text in enumerate(row):
        t.cell(r, c).text = text
d.save(sys.argv[1])
)";

// python-docx's reading of the first table, one tab-joined line per row.
constexpr const char* ReadDocument = R"(
import sys, docx
for row in docx.Document(sys.argv[1]).tables[0].rows:
    print('\t'.join(c.text for c in row.cells))
)";

// Cuts text into rows at line feeds and into cells at tabs, leaving out the first fromLine lines.
// Empty cells and lines are kept: an a, a tab and a line feed give the cells a and empty. A line
// feed at the very end starts no further row, and empty text gives no rows.
Grid SplitLines(const std::string& text, std::size_t fromLine)
{
    Grid rows;
    std::size_t start = 0;
    for (std::size_t line = 0; start < text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (line >= fromLine) {
            std::vector<std::string> cells;
            // The bound includes end, so a tab as the line's last character is followed by one
            // more, empty cell.
            for (std::size_t at = start; at <= end;) {
                std::size_t tab = text.find('\t', at);
                // A tab beyond end belongs to a later line.
                if (tab == std::string::npos || tab > end)
                    tab = end;
                cells.push_back(text.substr(at, tab - at));
                at = tab + 1;
            }
            rows.push_back(cells);
        }
        start = end + 1;
    }
    return rows;
}

// One check shared by the readable sources. The caller sets up Wizard first and passes at least
// three columns and records of at least three cells, since the first three of each are taken.
class ImportMappingSources : public MappingTest {
protected:
    // Runs the wizard to step 6, checks the preview, maps by position with
    // the auto-map button and finishes; the data preview must be what the
    // destination then holds.
    void PreviewAndImport(const std::vector<std::string>& columns, const Grid& records)
    {
        Grid preview;
        EXPECT_EQ(Run([&](TfrmKVIWizard& form) {
                      AltDigit(form, 6);
                      ASSERT_EQ(form.CurrentStep(), 6);
                      EXPECT_EQ(form.PreviewError, "");
                      EXPECT_EQ(form.SourceColumns(), columns);
                      EXPECT_EQ(Cells(*form.sgPreviewFile, 0).front(), columns);
                      EXPECT_EQ(Cells(*form.sgPreviewFile, 2), records);
                      EXPECT_FALSE(form.tsSheets->isVisible());
                      // The press goes through Qt's event delivery, so the image's own mouse
                      // handling is exercised too.
                      QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                                        Qt::LeftButton, Qt::NoModifier);
                      QApplication::sendEvent(form.imgAutoArrange, &press);
                      // Field n takes column n in its normalised form: for the Access table that
                      // makes FULL NAME=[Item/Code].
                      std::vector<std::string> byPosition;
                      for (std::size_t i = 0; i < 3; ++i)
                          byPosition.push_back(std::vector<std::string>{"ID", "FULL NAME", "CITY"}[i] + "=" +
                                               TfrmKVIWizard::NormalizeColumnRef(columns[i], true));
                      EXPECT_EQ(form.MappingList, byPosition);
                      form.btnNext->click();
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 8);
                      // DataPreview drops the grid's empty last row, so the result compares
                      // directly with the destination's records.
                      preview = DataPreview(*form.sgPreview);
                      form.btnLast->click();
                      form.btnCancel->click();
                  }),
                  TModalResult::mrOk);
        // The destination has three fields, mapped to the first three columns.
        Grid imported;
        // A fourth column, such as Price in the Access table, is shown in step 6 but not imported.
        for (const auto& record : records)
            imported.emplace_back(record.begin(), record.begin() + 3);
        EXPECT_EQ(preview, imported);
        EXPECT_EQ(DataSetRows(*Target), preview);
    }
};

TEST_F(ImportMappingSources, AnHtmlTable)
{
    Wizard.TableType = TTableTypeImport::teHTML;
    Wizard.SourceFileName = TouchFile("people.html", "<html><head><meta charset=\"utf-8\"></head><body><p>People</p><table border=1>\n"
                                                     "<tr><th>ID</th><th>FULL NAME</th><th>CITY</th></tr>\n"
                                                     "<tr><td>1</td><td>Ann &amp; Lee</td><td>Oslo</td></tr>\n"
                                                     "<tr><td>2</td><td>Bo \"Bob\" Ek, Jr.</td><td>Zürich</td></tr>\n"
                                                     "</table></body></html>\n");
    // The row of th cells is row 1; it is not a record, and the columns are still named by
    // position.
    Wizard.RowFirst = 2;
    Wizard.RowFieldNames = 1;
    PreviewAndImport({"Field1", "Field2", "Field3"}, kPeople);
}

TEST_F(ImportMappingSources, AnXmlDocument)
{
    Wizard.TableType = TTableTypeImport::teXML;
    Wizard.SourceFileName =
        TouchFile("people.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RECORDS>\n"
                                "<RECORD><ID>1</ID><NAME>Ann &amp; Lee</NAME><TOWN>Oslo</TOWN></RECORD>\n"
                                "<RECORD><ID>2</ID><NAME>Bo \"Bob\" Ek, Jr.</NAME><TOWN>Zürich</TOWN></RECORD>\n"
                                "</RECORDS>\n");
    // There is no row of names: the columns are called after the child elements, and the first
    // RECORD is already data.
    Wizard.RowFirst = 1;
    PreviewAndImport({"ID", "NAME", "TOWN"}, kPeople);
}

TEST_F(ImportMappingSources, AWordTableWithATitleRow)
{
    const std::string file = File("people.docx");
    const auto written = tavix::test::RunPython({"-c", WriteDocument, file});
    ASSERT_EQ(written.ExitStatus, 0) << written.ErrorOutput;
    const auto read = tavix::test::RunPython({"-c", ReadDocument, file});
    ASSERT_EQ(read.ExitStatus, 0) << read.ErrorOutput;
    const Grid oracle = SplitLines(read.Output, 0);
    // The title row and two people; the paragraph above the table is no part of it.
    ASSERT_EQ(oracle.size(), 3u);
    Wizard.TableType = TTableTypeImport::teWord;
    Wizard.SourceFileName = file;
    Wizard.RowFirst = 2;
    Wizard.RowFieldNames = 1;
    // The first line read gives the column names, the others the records.
    PreviewAndImport(oracle.front(), Grid(oracle.begin() + 1, oracle.end()));
}

// mdb-export's reading of a table, one tab-joined line per row after the
// column names' line.
constexpr const char* ExportTable = R"(
import csv, io, subprocess, sys
out = subprocess.run(['mdb-export', sys.argv[1], sys.argv[2]], capture_output=True, text=True, check=True).stdout
for row in csv.reader(io.StringIO(out)):
    print('\t'.join(row))
)";

TEST_F(ImportMappingSources, AnAccessTable)
{
    const std::string file = File("shop.mdb");
    const auto made = tavix::test::RunPython({tavix::test::SourcePath("/tests/import/import_office/make_mdb.py"), file});
    ASSERT_EQ(made.ExitStatus, 0) << made.ErrorOutput;
    const auto read = tavix::test::RunPython({"-c", ExportTable, file, "Order Lines"});
    ASSERT_EQ(read.ExitStatus, 0) << read.ErrorOutput;
    const Grid oracle = SplitLines(read.Output, 0);
    // The line of column names and three records.
    ASSERT_EQ(oracle.size(), 4u);
    Wizard.TableType = TTableTypeImport::teAccess;
    Wizard.SourceFileName = file;
    Wizard.TableName = "Order Lines";
    PreviewAndImport(oracle.front(), Grid(oracle.begin() + 1, oracle.end()));
}

TEST_F(ImportMappingSources, AnAdoTableOverTheSqliteDriver)
{
    ODBC_SERVICES_OR_SKIP();
    const std::string file = File("people.db");
    const auto made = tavix::test::RunProgram(
        "sqlite3", {file, "CREATE TABLE people (ID INTEGER, \"FULL NAME\" TEXT, CITY TEXT);"
                          "INSERT INTO people VALUES (1, 'Ann & Lee', 'Oslo'), (2, 'Bo \"Bob\" Ek, Jr.', 'Zürich');"});
    ASSERT_EQ(made.ExitStatus, 0) << made.ErrorOutput;
    Wizard.TableType = TTableTypeImport::teADO;
    // For this type the source is a connection string, not a file path: the provider reaches the
    // SQLite file through its ODBC driver.
    Wizard.SourceFileName = "Provider=MSDASQL;Extended Properties=\"DRIVER={SQLite3};Database=" + file + "\"";
    Wizard.TableName = "people";
    Grid oracle;
    // Each record comes as one text line, which SplitLines turns into a single row.
    for (const std::string& line : odbc_test::SqliteRows(file, "SELECT ID, \"FULL NAME\", CITY FROM people ORDER BY ID"))
        oracle.push_back(SplitLines(line, 0).front());
    // Checks the oracle itself, so that a wrong fixture is not mistaken for a fault of the import.
    EXPECT_EQ(oracle, kPeople);
    PreviewAndImport({"ID", "FULL NAME", "CITY"}, oracle);
}

TEST_F(ImportMappingSources, AnUnreadableSourceOpensTheStepWithItsReason)
{
    struct Case {
        TTableTypeImport type;
        std::string file;
        std::string bytes;
    };
    // The first begins like a zip package, which a docx is, but breaks off; the second has nothing
    // of a database.
    const Case cases[] = {
        {TTableTypeImport::teWord, "broken.docx", "PK\x03\x04 cut short"},
        {TTableTypeImport::teAccess, "shop.mdb", "not a database"},
    };
    // Set for the Access case, so that it fails for its file and not for a missing table name.
    Wizard.TableName = "people";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Wizard.TableType = c.type;
        Wizard.SourceFileName = TouchFile(c.file, c.bytes);
        Run([](TfrmKVIWizard& form) {
            AltDigit(form, 6);
            ASSERT_EQ(form.CurrentStep(), 6);
            EXPECT_FALSE(form.PreviewError.empty());
            EXPECT_EQ(form.lblStepInfo->text().toStdString(), form.PreviewError);
            form.btnCancel->click();
        });
    }
}

} // namespace
} // namespace tavix::importer::test
