// The Word importer over our .docx reader: documents written by python-docx
// (title row, two-paragraph cells, empty cells, no table) read cell for cell
// as python-docx reads them; hostile archives (a zip bomb, an entry past the
// end, deep nesting, truncation) failing cleanly; and the calls made on
// "Word.Application", with Word quit only when the import created it.
#include "import/DocxReader.h"
#include "import/ImportAutomation.h"
#include "import/KVI2OLE.h"
#include "import/OlePreview.h"
#include "platform/sys/Automation.h"

#include "support/RecordingAutomation.h"
#include "support/RunProgram.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tavix::importer;
using tavix::sys::Variant;
using tavix::test::RecordingAutomationHost;

namespace {

// Drives the Word import from opening a document to reading single cells, through a probe that
// makes the importer's protected steps callable. The fixture has Python write real documents into
// a temporary folder, and a test sets the file name and row bounds before OpenSource, because
// columns, row count and cell values all come from the opened table. First, HasRecord and Next
// then walk the rows until CloseSource. The preview tests reach the same documents through one
// function call and a row callback. The last test swaps the automation host for a recording one
// and compares the calls made on it.
class TWordProbe : public TKVImportFromWord {
public:
    using TKVImportFromWord::CloseSource;
    using TKVImportFromWord::CreateColumns;
    using TKVImportFromWord::First;
    using TKVImportFromWord::GetSourceValue;
    using TKVImportFromWord::HasRecord;
    using TKVImportFromWord::Next;
    using TKVImportFromWord::OpenSource;
    using TKVImportFromWord::RecordCount;
};

// Writes the fixture documents with python-docx.
constexpr const char* WriteDocuments = R"(
import sys, docx
folder = sys.argv[1]
d = docx.Document()
d.add_paragraph('A table follows.')
t = d.add_table(rows=4, cols=3)
t.cell(0, 0).text = 'Name'
t.cell(0, 1).text = 'City'
t.cell(0, 2).text = 'Amount'
t.cell(0, 2).add_paragraph('in EUR')
for r, (name, city, amount) in enumerate([('Ann', 'Zürich', '10'), ('Bob', '', '20'), ('Čeněk', 'Brno', '')], 1):
    t.cell(r, 0).text = name
    t.cell(r, 1).text = city
    t.cell(r, 2).text = amount
t.cell(3, 1).add_paragraph('Morava')
d.add_table(rows=1, cols=1).cell(0, 0).text = 'second table'
d.save(folder + '/table.docx')
e = docx.Document()
e.add_paragraph('No table here.')
e.save(folder + '/plain.docx')
)";

// python-docx's reading of the first table: cell texts per row, and the
// column widths in points.
constexpr const char* ReadDocument = R"(
import sys, json, docx
t = docx.Document(sys.argv[1]).tables[0]
print(json.dumps({'rows': [[c.text for c in row.cells] for row in t.rows],
                  'widths': [c.width / 12700 for c in t.columns]}))
)";

// Hostile variants of a document.
constexpr const char* WriteHostile = R"(
import sys, zipfile, struct
folder, good = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(folder + '/bomb.docx', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('word/document.xml', ' ' * (40 << 20))
data = open(good, 'rb').read()
open(folder + '/truncated.docx', 'wb').write(data[:len(data) // 2])
# Every central-directory entry points past the end of the file.
past = bytearray(data)
at = past.find(b'PK\x01\x02')
while at >= 0:
    struct.pack_into('<I', past, at + 42, 0x7FFFFFF0)
    at = past.find(b'PK\x01\x02', at + 4)
open(folder + '/past.docx', 'wb').write(bytes(past))
deep = '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' \
       + '<w:tbl>' + '<w:p>' * 100000 + '</w:p>' * 100000 + '</w:tbl></w:body></w:document>'
with zipfile.ZipFile(folder + '/deep.docx', 'w', zipfile.ZIP_STORED) as z:
    z.writestr('word/document.xml', deep)
open(folder + '/notzip.docx', 'wb').write(b'\xd0\xcf\x11\xe0 an old binary document')
)";

// GoogleTest builds a new fixture object for each TEST_F, so the documents are written afresh for
// each test and nothing one test adds to the folder reaches another.
class ImportOfficeWord : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so a Python without the docx module
    // shows up as its own error output and not as a row of misleading importer failures.
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        const auto run = tavix::test::RunPython({"-c", WriteDocuments, Folder.path().toStdString()});
        ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    }
    // Only joins the name to the folder and does not check that the file exists; the tests for
    // none.docx and missing.docx rely on that.
    std::string Path(const char* name) const { return Folder.filePath(name).toStdString(); }

    // Removes the directory and the documents in it when the fixture is destroyed.
    QTemporaryDir Folder;
};

// Brings an importer value into the form python-docx gives, so the two can be compared directly:
// "Brno\rMorava" becomes "Brno\nMorava". Text without a CR passes through unchanged.
std::string Clean(const Variant& value)
{
    // Word's paragraph separator is CR; python-docx joins paragraphs with LF.
    std::string text = value.AsString();
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}

// Turns the outcome of an action into text: the exception's message, or the marker "no failure"
// when nothing was thrown. Anything thrown that does not derive from std::exception passes through
// and fails the test.
std::string FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

} // namespace

TEST_F(ImportOfficeWord, CellsEqualPythonDocxsReading)
{
    const auto oracle = tavix::test::RunPython({"-c", ReadDocument, Path("table.docx")});
    ASSERT_EQ(oracle.ExitStatus, 0) << oracle.ErrorOutput;
    const QJsonObject expected = QJsonDocument::fromJson(QByteArray::fromStdString(oracle.Output)).object();
    const QJsonArray rows = expected["rows"].toArray();
    // Index 0 is the title row and 1 to 3 are the data rows; the loop below relies on this count.
    ASSERT_EQ(rows.size(), 4);

    // Title row 1, data from row 2.
    TWordProbe importer;
    // File name and row settings are in place before OpenSource. The row numbers are counted from
    // 1, unlike the JSON indexes.
    importer.SourceFileName = Path("table.docx");
    importer.RowFieldNames = 1;
    importer.RowFirst = 2;
    importer.OpenSource();
    // The count covers the whole table, title row included, although RowFirst is 2.
    EXPECT_EQ(importer.RecordCount(), 4);
    importer.CreateColumns();
    ASSERT_EQ(importer.Columns().Count(), 3);
    // A title of two lines gives its first line.
    const char* names[] = {"Name", "City", "Amount"};
    const QJsonArray widths = expected["widths"].toArray();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(importer.Columns().Items(k).FieldName, names[k]);
        EXPECT_EQ(importer.Columns().Items(k).Caption, names[k]);
        // The width in points is cut to a whole number first and then divided by 7 without a
        // remainder: 144.9 points would give 144 / 7 = 20.
        EXPECT_EQ(importer.Columns().Items(k).Size, int(widths[k].toDouble()) / 7);
    }
    // Starts at 1 because the first record is table row 2, which is index 1 in the JSON rows.
    int row = 1;
    for (importer.First(); importer.HasRecord(); importer.Next(), ++row) {
        // Ends the test if the importer hands out more records than the table has, so a HasRecord
        // that stays true cannot loop forever.
        ASSERT_LT(row, rows.size());
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(Clean(importer.GetSourceValue(Variant(names[k]))), rows[row].toArray()[k].toString().toStdString())
                    << row << "/" << k;
    }
    // Three records move the counter from 1 to 4. Any other value means the walk ended early,
    // which the comparisons inside the loop could not show.
    EXPECT_EQ(row, 4);
    // A name no column has is its own value.
    importer.First();
    EXPECT_EQ(importer.GetSourceValue(Variant("Nothing")).AsString(), "Nothing");
    importer.CloseSource();

    // Without a title row the columns are Field1..; RowFirst..RowLast bound the rows.
    TWordProbe numbered;
    // The same document read without titles. RowFirst 2 skips the title texts, which would
    // otherwise count as data, and RowLast 3 is inclusive, so Ann and Bob are read and the row of
    // Čeněk is not.
    numbered.SourceFileName = Path("table.docx");
    numbered.RowFieldNames = 0;
    numbered.RowFirst = 2;
    numbered.RowLast = 3;
    numbered.OpenSource();
    numbered.CreateColumns();
    // Items counts from 0 but the generated names count from 1, so the third column is Field3.
    EXPECT_EQ(numbered.Columns().Items(2).FieldName, "Field3");
    std::vector<std::string> read;
    for (numbered.First(); numbered.HasRecord(); numbered.Next())
        read.push_back(Clean(numbered.GetSourceValue(Variant("Field1"))));
    EXPECT_EQ(read, (std::vector<std::string>{"Ann", "Bob"}));
    // The loop has already run past the last record here, so the fallback to the name itself must
    // also work without a current record.
    EXPECT_EQ(numbered.GetSourceValue(Variant("Field9")).AsString(), "Field9");
    numbered.CloseSource();
}

TEST_F(ImportOfficeWord, PreviewShowsRowsByTitleOrNumber)
{
    std::vector<std::pair<int, std::vector<std::string>>> rows;
    const TKVIOlePreviewRow collect = [&](QObject*, int, int number, bool, const std::vector<Variant>& values) {
        std::vector<std::string> texts;
        for (const Variant& v : values)
            texts.push_back(v.IsClear() ? "<none>" : Clean(v));
        rows.push_back({number, texts});
    };
    // Filled by each preview call with the column titles.
    std::vector<std::string> columns;
    // Titles from the title row (a two-line title by its first line), rows
    // from the first row on, at most the preview count.
    PreviewWordFile(nullptr, "", Path("table.docx"), 2, 100, 2, 1, false, columns, collect);
    EXPECT_EQ(columns, (std::vector<std::string>{"Name", "City", "Amount"}));
    using Rows = std::vector<std::pair<int, std::vector<std::string>>>;
    EXPECT_EQ(rows, (Rows{{1, {"Ann", "Zürich", "10"}}, {2, {"Bob", "", "20"}}}));
    // Without a title row: Field k, bounded by the last row.
    rows.clear();
    // Here the limit of 10 is out of reach and the last row, 4, ends the preview: table rows 3 and
    // 4 arrive as numbers 1 and 2.
    PreviewWordFile(nullptr, "", Path("table.docx"), 3, 4, 10, 0, false, columns, collect);
    EXPECT_EQ(columns, (std::vector<std::string>{"Field1", "Field2", "Field3"}));
    EXPECT_EQ(rows, (Rows{{1, {"Bob", "", "20"}}, {2, {"Čeněk", "Brno\nMorava", ""}}}));
    // Named columns find their table column by title; an unknown one stays empty.
    rows.clear();
    // Starting at row 4 leaves a single record, yet the titles are still taken from row 1, so the
    // title row need not lie within the previewed range.
    PreviewWordFile(nullptr, "City;Nope", Path("table.docx"), 4, 100, 10, 1, false, columns, collect);
    EXPECT_EQ(rows, (Rows{{1, {"Brno\nMorava", "<none>"}}}));
    // No table: no columns, no rows; a missing document raises its cause.
    rows.clear();
    PreviewWordFile(nullptr, "", Path("plain.docx"), 1, 100, 10, 0, false, columns, collect);
    // The vector is not cleared between calls, so it is empty here only because a preview call
    // dropped the names Field1 to Field3 left from before.
    EXPECT_TRUE(columns.empty());
    EXPECT_TRUE(rows.empty());
    // Checks only that something is raised; the wording of the message is left open.
    EXPECT_NE(FailureOf([&] { PreviewWordFile(nullptr, "", Path("none.docx"), 1, 100, 10, 0, false, columns, collect); }),
              "no failure");
}

TEST_F(ImportOfficeWord, CellTextCleaning)
{
    // The text is cut at its first \a and a CR directly before that mark goes with it, while a CR
    // between paragraphs stays: "a\rb\r\a" gives "a\rb", and "x\ay\a" gives "x".
    const std::pair<const char*, const char*> cases[] = {
        {"a\r\a", "a"}, {"a\rb\r\a", "a\rb"}, {"\r\a", ""}, {"no mark", "no mark"}, {"x\ay\a", "x"}, {"", ""},
    };
    for (const auto& [text, clean] : cases)
        EXPECT_EQ(CleanWordCellText(text), clean) << text;
}

TEST_F(ImportOfficeWord, DocumentWithoutTableGivesNoRecords)
{
    TWordProbe importer;
    importer.SourceFileName = Path("plain.docx");
    importer.OpenSource();
    EXPECT_EQ(importer.RecordCount(), 0);
    // Moving to the first record must be harmless when there is no table, and must leave HasRecord
    // false.
    importer.First();
    EXPECT_FALSE(importer.HasRecord());
    importer.CreateColumns();
    EXPECT_EQ(importer.Columns().Count(), 0);
    importer.CloseSource();
}

TEST_F(ImportOfficeWord, HostileDocumentsFailCleanly)
{
    // The damaged files are derived from table.docx, which SetUp has already written.
    const auto run = tavix::test::RunPython({"-c", WriteHostile, Folder.path().toStdString(), Path("table.docx")});
    ASSERT_EQ(run.ExitStatus, 0) << run.ErrorOutput;
    // Each file has to reach its own check. Half a file has lost the directory that a zip keeps at
    // its end, so it no longer counts as an archive. deep.docx is stored uncompressed, so its
    // 100000 nested paragraphs meet the depth limit and not the ratio limit that stops the bomb.
    // missing.docx is never written.
    const std::pair<const char*, const char*> cases[] = {
        {"bomb.docx", "allowed size or ratio"}, {"truncated.docx", "no zip archive"},
        {"past.docx", "past the end"},          {"deep.docx", "deeper"},
        {"notzip.docx", "no zip archive"},      {"missing.docx", "cannot be opened"},
    };
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        TWordProbe importer;
        importer.SourceFileName = Path(name);
        const std::string failure = FailureOf([&] { importer.OpenSource(); });
        // Looks for a fragment of the message, so the text around it may change without breaking
        // the test.
        EXPECT_NE(failure.find(fault), std::string::npos) << failure;
        // A failed open must leave no records behind. CloseSource is not called, so the importer
        // is also destroyed straight after the failure.
        EXPECT_EQ(importer.RecordCount(), 0);
    }
}

// Needs no fixture, since the recording host stands in for Word and letter.docx is never read from
// disk.
TEST(ImportOfficeWordCalls, CallsInOrderAndQuitsOnlyAWordItCreated)
{
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "Word running" : "Word created");
        auto host = std::make_shared<RecordingAutomationHost>(std::vector<std::string>{"Word.Application"});
        // Decides which way the importer gets its Word: a running one is fetched with
        // GetActiveObject, otherwise one is made with CreateObject.
        host->SetRunning("Word.Application", running);
        // Reporting one table is what leads the importer on to Tables.Item(1), the last call
        // expected while opening.
        host->Answer("Word.Application.ActiveDocument.Tables.Count", Variant(1));
        // Declared before the importer and therefore destroyed after it, so the importer's own
        // cleanup still runs while this is held.
        auto keep = OverrideImportAutomationHost(host);
        TWordProbe importer;
        importer.SourceFileName = "letter.docx";
        importer.OpenSource();
        importer.CloseSource();
        // The whole transcript is compared, property reads included, so an added, missing or
        // reordered access fails the test.
        std::vector<std::string> expected = {
            running ? "GetActiveObject Word.Application" : "CreateObject Word.Application",
            "Word.Application.Documents",
            "Word.Application.Documents.Open(\"letter.docx\")",
            "Word.Application.ActiveDocument",
            "Word.Application.ActiveDocument.Tables",
            "Word.Application.ActiveDocument.Tables.Count",
            "Word.Application.ActiveDocument.Tables.Item(1)",
        };
        if (!running)
            expected.push_back("Word.Application.Quit()");
        EXPECT_EQ(host->Transcript(), expected);
    }
    // A document that does not open raises, and the Word created for it quits.
    auto host = std::make_shared<RecordingAutomationHost>(std::vector<std::string>{"Word.Application"});
    // No running Word is set up for this host, so the importer has created its own by the time the
    // document fails to open.
    host->Fail("Word.Application.Documents.Open", "injected failure");
    auto keep = OverrideImportAutomationHost(host);
    TWordProbe importer;
    importer.SourceFileName = "letter.docx";
    // The host's error has to arrive with its text unchanged, even though Word is being shut down
    // on the way out.
    EXPECT_EQ(FailureOf([&] { importer.OpenSource(); }), "injected failure");
    // Quit has to come from the failed OpenSource itself, because the test never calls
    // CloseSource.
    EXPECT_EQ(host->Transcript().back(), "Word.Application.Quit()");
    EXPECT_EQ(importer.RecordCount(), 0);
}
