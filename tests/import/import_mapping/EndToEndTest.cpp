// The wizard tried as a new user would: a CSV file and an Excel workbook
// (written by python's csv module and xlwt) imported step by step into an
// in-memory dataset and into an engine table, the rows compared with what
// python's csv and xlrd read from the same files, the engine table checked
// by the independent inspector; the sheet tabs of a three-sheet workbook;
// and the bounds of what a preview reads and keeps.
#include "import/KVIRadioGroup.h"
#include "support/BuildPaths.h"
#include "import/import_mapping/MappingTestSupport.h"
#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnTable.h"
#include "support/RunProgram.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTabBar>

#include <gmock/gmock.h>

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace tavix::importer::test {
namespace {

// Writes people.csv (csv module) and book.xls (xlwt: People with a title
// row, Cities, and Numbers of 5000 rows).
constexpr const char* WriteSources = R"(
import sys, csv, xlwt
folder = sys.argv[1]
people = [(1, 'Ann Lee', 'Oslo', 12.5), (2, 'Bo "Bob" Ek, Jr.', 'Zürich', -3.25), (3, '=SUM(A1)', '<b>x</b>; y', 7.75)]
# Text files are read in the ANSI code page (1252 here).
with open(folder + '/people.csv', 'w', newline='', encoding='cp1252') as f:
    w = csv.writer(f, lineterminator='\r\n')
    w.writerow(['ID', 'NAME', 'CITY', 'AMOUNT'])
    w.writerows(people)
book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('People')
for c, title in enumerate(['ID', 'NAME', 'CITY', 'AMOUNT']):
    sheet.write(0, c, title)
for r, row in enumerate(people, 1):
    for c, value in enumerate(row):
        sheet.write(r, c, value)
cities = book.add_sheet('Cities')
for r, row in enumerate([('Oslo', 'Norway'), ('Zürich', 'Switzerland'), ('Riga', 'Latvia')]):
    for c, value in enumerate(row):
        cities.write(r, c, value)
numbers = book.add_sheet('Numbers')
for r in range(5000):
    numbers.write(r, 0, r + 1)
    numbers.write(r, 1, 'row %d' % (r + 1))
book.save(folder + '/book.xls')
)";

// What python reads: "csv" prints the CSV's records, "sheets" the
// workbook's sheet names, "sheet N FROM" the rows of a sheet from a row (0
// based); one tab-joined line per row, whole numbers without ".0".
constexpr const char* ReadSource = R"(
import sys, csv, xlrd
def text(v):
    return str(int(v)) if isinstance(v, float) and v == int(v) else str(v)
what, path = sys.argv[1], sys.argv[2]
if what == 'csv':
    with open(path, newline='', encoding='cp1252') as f:
        for row in list(csv.reader(f))[1:]:
            print('\t'.join(row))
else:
    book = xlrd.open_workbook(path)
    if what == 'sheets':
        print('\n'.join(book.sheet_names()))
    else:
        s = book.sheet_by_index(int(sys.argv[3]))
        for r in range(int(sys.argv[4]), s.nrows):
            print('\t'.join(text(v) for v in s.row_values(r)))
)";

Grid Lines(const std::string& text)
{
    Grid rows;
    QString all = QString::fromStdString(text);
    if (all.endsWith('\n'))
        all.chop(1);
    for (const QString& line : all.split('\n')) {
        std::vector<std::string> cells;
        for (const QString& cell : line.split('\t'))
            cells.push_back(cell.toStdString());
        rows.push_back(cells);
    }
    return rows;
}

// An engine table PEOPLE (ID, NAME, CITY, AMOUNT) in a folder.
class EngineTable {
public:
    explicit EngineTable(const std::string& folder) : folder_(folder)
    {
        database_ = std::make_unique<tarn::TTarnDatabase>(&owner_);
        database_->SetDatabaseName(DatabaseName());
        database_->SetDirectory(folder);
        database_->SetConnected(true);
        table_ = std::make_unique<tarn::TTarnTable>(&owner_);
        table_->SetDatabaseName(DatabaseName());
        table_->SetTableName("PEOPLE");
        table_->FieldDefs().Add("ID", db::TFieldType::ftInteger);
        table_->FieldDefs().Add("NAME", db::TFieldType::ftString, 40);
        table_->FieldDefs().Add("CITY", db::TFieldType::ftString, 40);
        table_->FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
        table_->CreateTable();
        table_->Open();
    }
    tarn::TTarnTable& Table() { return *table_; }
    // The rows of a fresh open of the files.
    Grid Reopened()
    {
        table_->Close();
        table_->Open();
        return DataSetRows(*table_);
    }
    // The live records as the inspector decodes the data file; closes the table.
    Grid Inspected(int& exitCode, QJsonArray& inconsistencies)
    {
        table_->Close();
        const QStringList files = QDir(QString::fromStdString(folder_)).entryList({"*.dat", "*.DAT"}, QDir::Files);
        exitCode = -1;
        if (files.size() != 1)
            return {};
        const auto run = tavix::test::RunPython({tavix::test::SourcePath("/tools/tarn_inspect.py"), "--json",
                                                 folder_ + "/" + files.front().toStdString()});
        exitCode = run.ExitStatus;
        const QJsonObject file = QJsonDocument::fromJson(QByteArray::fromStdString(run.Output)).object();
        inconsistencies = file["inconsistencies"].toArray();
        Grid rows;
        for (const QJsonValue record : file["records"].toArray()) {
            if (record["status_name"].toString() != "live")
                continue;
            const QJsonObject values = record["values"].toObject();
            std::vector<std::string> row;
            for (const char* name : {"ID", "NAME", "CITY", "AMOUNT"})
                row.push_back(values[name].toVariant().toString().toStdString());
            rows.push_back(row);
        }
        return rows;
    }

private:
    static std::string DatabaseName() { return "dbMapping" + std::to_string(::getpid()); }
    std::string folder_;
    tarn::TTarnComponentOwner owner_;
    std::unique_ptr<tarn::TTarnDatabase> database_;
    std::unique_ptr<tarn::TTarnTable> table_;
};

std::unique_ptr<db::TCachedDataSet> PeopleDataSet()
{
    auto dataSet = std::make_unique<db::TCachedDataSet>();
    dataSet->FieldDefs().Add("ID", db::TFieldType::ftInteger);
    dataSet->FieldDefs().Add("NAME", db::TFieldType::ftString, 40);
    dataSet->FieldDefs().Add("CITY", db::TFieldType::ftString, 40);
    dataSet->FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
    dataSet->CreateDataSet();
    return dataSet;
}

class ImportMappingEndToEnd : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        Wizard.ConfirmCancelExit = false;
        const auto run = tavix::test::RunPython({"-c", WriteSources, Path()});
        ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    }
    Grid Python(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all{"-c", ReadSource};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const auto run = tavix::test::RunPython(all);
        EXPECT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
        return Lines(run.Output);
    }

    // The CSV through every step a user sees: comma, the title row, the
    // mappings found from it; returns the data preview.
    Grid ImportCsv(db::TDataSet& destination)
    {
        Wizard.SetDataSet(&destination);
        Wizard.TableType = TTableTypeImport::teText;
        Wizard.SourceFileName = File("people.csv");
        Wizard.SetMappings({});
        Grid preview;
        EXPECT_EQ(Run([&](TfrmKVIWizard& form) {
                      form.btnNext->click();
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 3);
                      form.rgSeparator->Buttons(2)->click();
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 4);
                      form.edFirstRow->setText("2");
                      form.edFieldNameRow->setText("1");
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 6);
                      EXPECT_EQ(form.MappingList, (std::vector<std::string>{"ID=Field1", "NAME=Field2", "CITY=Field3",
                                                                            "AMOUNT=Field4"}));
                      form.btnNext->click();
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 8);
                      preview = DataPreview(*form.sgPreview);
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 9);
                      form.btnCancel->click();
                  }),
                  TModalResult::mrOk);
        return preview;
    }

    // The workbook's first sheet: its title row skipped, the letters mapped
    // by position with the auto-map button; returns the data preview.
    Grid ImportWorkbook(db::TDataSet& destination)
    {
        Wizard.SetDataSet(&destination);
        Wizard.TableType = TTableTypeImport::teXLS;
        Wizard.SourceFileName = File("book.xls");
        Wizard.SetMappings({});
        Grid preview;
        EXPECT_EQ(Run([&](TfrmKVIWizard& form) {
                      form.btnNext->click();
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 4);
                      form.edFirstRow->setText("2");
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 6);
                      EXPECT_EQ(form.tsSheets->count(), 3);
                      QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                                        Qt::LeftButton, Qt::NoModifier);
                      QApplication::sendEvent(form.imgAutoArrange, &press);
                      EXPECT_EQ(form.MappingList,
                                (std::vector<std::string>{"ID=A", "NAME=B", "CITY=C", "AMOUNT=D"}));
                      form.btnNext->click();
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 8);
                      preview = DataPreview(*form.sgPreview);
                      form.btnNext->click();
                      ASSERT_EQ(form.CurrentStep(), 9);
                      form.btnCancel->click();
                  }),
                  TModalResult::mrOk);
        return preview;
    }
};

TEST_F(ImportMappingEndToEnd, ACsvFileIntoADataSetAndAnEngineTable)
{
    const Grid oracle = Python({"csv", File("people.csv")});
    ASSERT_EQ(oracle.size(), 3u);
    auto memory = PeopleDataSet();
    EXPECT_EQ(ImportCsv(*memory), oracle);
    EXPECT_EQ(DataSetRows(*memory), oracle);

    EngineTable engine(Path());
    EXPECT_EQ(ImportCsv(engine.Table()), oracle);
    EXPECT_EQ(engine.Reopened(), oracle);
    int exitCode = -1;
    QJsonArray inconsistencies;
    EXPECT_EQ(engine.Inspected(exitCode, inconsistencies), oracle);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(inconsistencies.isEmpty());
}

TEST_F(ImportMappingEndToEnd, AnXlsWorkbookIntoADataSetAndAnEngineTable)
{
    const Grid oracle = Python({"sheet", File("book.xls"), "0", "1"});
    ASSERT_EQ(oracle.size(), 3u);
    auto memory = PeopleDataSet();
    EXPECT_EQ(ImportWorkbook(*memory), oracle);
    EXPECT_EQ(DataSetRows(*memory), oracle);

    EngineTable engine(Path());
    EXPECT_EQ(ImportWorkbook(engine.Table()), oracle);
    EXPECT_EQ(engine.Reopened(), oracle);
    int exitCode = -1;
    QJsonArray inconsistencies;
    EXPECT_EQ(engine.Inspected(exitCode, inconsistencies), oracle);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(inconsistencies.isEmpty());
}

TEST_F(ImportMappingEndToEnd, SheetTabsPreviewEachSheetAndKeepTheMappings)
{
    const Grid names = Python({"sheets", File("book.xls")});
    auto memory = PeopleDataSet();
    Wizard.SetDataSet(memory.get());
    Wizard.TableType = TTableTypeImport::teXLS;
    Wizard.SourceFileName = File("book.xls");
    Wizard.SetMappings({"ID=A", "NAME=B", "CITY=", "AMOUNT="});
    Run([&](TfrmKVIWizard& form) {
        AltDigit(form, 6);
        ASSERT_EQ(form.CurrentStep(), 6);
        ASSERT_EQ(form.tsSheets->count(), 3);
        Grid tabs;
        for (int i = 0; i < 3; ++i)
            tabs.push_back({form.tsSheets->tabText(i).toStdString()});
        EXPECT_EQ(tabs, names);
        EXPECT_EQ(form.tsSheets->currentIndex(), 0);
        // The first sheet's row of titles was found, so the import (and the
        // preview of every sheet, as First row is one setting) starts at row 2.
        EXPECT_EQ(form.edFirstRow->text(), "2");
        EXPECT_EQ(Cells(*form.sgPreviewFile, 2), Python({"sheet", File("book.xls"), "0", "1"}));
        const std::vector<std::string> mappings = form.MappingList;
        form.tsSheets->setCurrentIndex(1);
        EXPECT_EQ(Cells(*form.sgPreviewFile, 2), Python({"sheet", File("book.xls"), "1", "1"}));
        EXPECT_EQ(form.SourceColumns(), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(form.MappingList, mappings);
        // A sheet of 5000 rows: the grid holds the previewed rows only.
        form.tsSheets->setCurrentIndex(2);
        EXPECT_EQ(form.sgPreviewFile->RowCount(), form.PreviewRowCount + 2);
        const Grid numbers = Python({"sheet", File("book.xls"), "2", "1"});
        ASSERT_EQ(numbers.size(), 4999u);
        EXPECT_EQ(Cells(*form.sgPreviewFile, 2), Grid(numbers.begin(), numbers.begin() + form.PreviewRowCount));
        form.btnCancel->click();
    });
}

// Bytes this process has read through system calls so far.
long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

TEST_F(ImportMappingEndToEnd, APreviewOfAGibibyteFileReadsOnlyWhatItsLinesNeed)
{
    // Three short lines, then a gibibyte without a line break (a sparse file:
    // it takes no room on disk).
    const std::string file = File("huge.csv");
    WriteBytes(file, "1,Ann\r\n2,Bo\r\n3,Cy\r\n");
    ASSERT_EQ(::truncate(file.c_str(), 1LL << 30), 0);
    auto memory = PeopleDataSet();
    Wizard.SetDataSet(memory.get());
    Wizard.TableType = TTableTypeImport::teText;
    Wizard.SourceFileName = file;
    Wizard.SetFieldDelimiter(TKVIFieldDelimiter::fdComma);
    Wizard.RowFirst = 1;
    Run([](TfrmKVIWizard& form) {
        AltDigit(form, 6);
        ASSERT_EQ(form.CurrentStep(), 6);
        const long long before = BytesRead();
        form.ShowFilePreview();
        const long long read = BytesRead() - before;
        // At most 4096 bytes for each of the previewed lines, and one buffer.
        EXPECT_LE(read, form.PreviewRowCount * 4096LL + 65536);
        const Grid cells = Cells(*form.sgPreviewFile, 2);
        ASSERT_GE(cells.size(), 3u);
        EXPECT_EQ(cells[1], (std::vector<std::string>{"2", "Bo"}));
        form.btnCancel->click();
    });
}

} // namespace
} // namespace tavix::importer::test
