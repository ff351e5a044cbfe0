// The cell-file loop seen through a writer that records each hook call: one
// transcript per case (files, extents, header, titles, records, levels, footer).
#include "export/export_core/ExportFixture.h"
#include "export/KVECellFile.h"
#include "export/KVEEngDB.h"

#include <QDir>
#include <QTemporaryDir>

namespace tavix::exporter::test {

namespace {

// Runs the real export loop of the base class and notes its hook calls. Some overrides also call
// the base, so that the file and the loop's own state stay real; the others, such as the extent,
// width and merged-cell hooks, only leave their note.
class RecordingCellWriter : public TKVExportToCellFile {
public:
    using TKVExportToCellFile::TKVExportToCellFile;
    // Entries are joined by a bar: fb and fe enclose a file, db and de the data, brackets a row;
    // dim is the extent and w a column width.
    std::string transcript;
    // Each record cell's font as the writer got it: b bold, i italic, u underline, - none.
    std::string fonts;
    // The answer given by SupportsTitle; one case turns it off.
    bool titles = true;

protected:
    void Add(const std::string& item) { transcript += (transcript.empty() ? "" : "|") + item; }
    bool SupportsTitle() override { return titles; }
    void CreateFileStream(const std::string& fileName) override
    {
        // Only the bare name is noted, because the temporary directory differs from run to run.
        // The base call then creates the actual file, which the tests look for on disk.
        Add("file:" + QFileInfo(QString::fromStdString(fileName)).fileName().toStdString());
        TKVExportToCellFile::CreateFileStream(fileName);
    }
    void WriteFileBegin() override { TKVExportToCellFile::WriteFileBegin(); Add("fb"); }
    void WriteFileEnd() override { Add("fe"); }
    void WriteDimension(int rows, int cols) override
    {
        Add("dim " + std::to_string(rows) + " " + std::to_string(cols));
    }
    void WriteColumnWidth(int col, int width) override
    {
        Add("w " + std::to_string(col) + " " + std::to_string(width));
    }
    void WriteDataBegin() override { TKVExportToCellFile::WriteDataBegin(); Add("db"); }
    void WriteDataEnd() override { TKVExportToCellFile::WriteDataEnd(); Add("de"); }
    void WriteRowBegin() override { Add("["); }
    void WriteRowEnd() override { TKVExportToCellFile::WriteRowEnd(); Add("]"); }
    void WriteCell(tavix::db::TField* field, TCellType type, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override
    {
        TKVExportToCellFile::WriteCell(field, type, row, col, text, alignment, font, color);
        // Cells without a field, such as header lines, add nothing to the font list, and the font
        // pointer is read only when there is a field.
        if (field) {
            fonts += std::string(1, '[') + (font->bold() ? "b" : "") + (font->italic() ? "i" : "") +
                     (font->underline() ? "u" : "") + "]";
        }
        // The letter is d inside a detail level and c otherwise, followed by row, column, type
        // number and text. "c2,1,3=Name 1" is row 2, column 1, type 3 with the text Name 1.
        Add((Statistic.DetailLevel ? "d" : "c") + std::to_string(row) + "," + std::to_string(col) + "," +
            std::to_string(int(type)) + "=" + text);
    }
    // Notes row, column, number of columns spanned and text; "m0,0,3=B" is a band B over three
    // columns from the top left.
    void WriteMergedCell(TCellType, int row, int col, int span, const std::string& text, TAlignment,
                         const TFont*, TColor) override
    {
        Add("m" + std::to_string(row) + "," + std::to_string(col) + "," + std::to_string(span) + "=" + text);
    }
};

// One run of the loop. setUp is called after the columns exist, so it may change them, and files
// must be listed in name order to match the directory listing.
struct LoopCase {
    const char* name;
    int records;
    int columns; // the first of Id (5), Name (10), Amount (8)
    std::function<void(RecordingCellWriter&)> setUp;
    std::vector<std::string> files;
    const char* transcript;
};

class ExportTextCellFileLoop : public ExportFixture {
protected:
    // Needs the grid, so Build must run first. Options start empty, leaving each case to switch on
    // what it tests, and the decimal separator is fixed so that 1.5 looks the same under any
    // locale.
    std::unique_ptr<RecordingCellWriter> Writer(int columns)
    {
        auto writer = std::make_unique<RecordingCellWriter>();
        writer->AnimatedStatus = false;
        writer->Options = {};
        writer->DataFormats.DecimalSeparator = ".";
        writer->SetDBGrid(grid_.get());
        writer->FileName = dir_.filePath("sales.txt").toStdString();
        const char* names[] = {"ID", "Name", "Amount"};
        const char* captions[] = {"Id", "Name", "Amount"};
        int widths[] = {5, 10, 8};
        for (int i = 0; i < columns; ++i) {
            TKVEColumn& column = writer->Columns.Add();
            column.FieldName = names[i];
            column.Title.Caption = captions[i];
            column.Width = widths[i];
        }
        return writer;
    }
    QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files, QDir::Name); }
    QTemporaryDir dir_;
};

TEST_F(ExportTextCellFileLoop, TranscriptsOfTheEdgeCases)
{
    const std::vector<LoopCase> cases = {
        {"empty source, ExportIfEmpty off", 0, 1, [](auto& w) { w.ExportIfEmpty = false; }, {}, ""},
        {"empty source, ExportIfEmpty on", 0, 3,
         [](auto& w) {
             // The extent counts captions and records but not header or footer lines: here one
             // caption row and no records give 1. The column figure is one more than the number of
             // columns.
             w.Header = QStringList{"H"};
             w.Footer = QStringList{"F"};
             w.AddTitle = true;
         },
         {"sales.txt"},
         "file:sales.txt|fb|dim 1 4|w 0 5|w 1 10|w 2 8|[|c0,1,3=H|]|db|[|c1,0,3=Id|c1,1,3=Name|c1,2,3=Amount|]|de|"
         "[|c2,1,3=F|]|fe"},
        {"RowsPerFile 2 over five records", 5, 1,
         [](auto& w) {
             w.Header = QStringList{"H"};
             w.Footer = QStringList{"F"};
             w.AddTitle = true;
             // Five records split into 2, 2 and 1. Each file starts again at row 0 with its own
             // header and captions and ends with its own footer; the last extent is 2, one caption
             // row and one record.
             w.RowsPerFile = 2;
         },
         {"sales.txt", "sales001.txt", "sales002.txt"},
         "file:sales.txt|fb|dim 3 2|w 0 5|[|c0,1,3=H|]|db|[|c1,0,3=Id|]|[|c2,0,1=1|]|[|c3,0,1=2|]|de|[|c4,1,3=F|]|fe|"
         "file:sales001.txt|fb|dim 3 2|w 0 5|[|c0,1,3=H|]|db|[|c1,0,3=Id|]|[|c2,0,1=3|]|[|c3,0,1=4|]|de|[|c4,1,3=F|]|"
         "fe|file:sales002.txt|fb|dim 2 2|w 0 5|[|c0,1,3=H|]|db|[|c1,0,3=Id|]|[|c2,0,1=5|]|de|[|c3,1,3=F|]|fe"},
        {"a refused record", 3, 1,
         [](auto& w) {
             // The counter is shared because the handler outlives this setup call. The refused
             // second record leaves no gap, so record 3 lands in row 1, although the extent given
             // beforehand still counts three rows.
             auto calls = std::make_shared<int>(0);
             w.OnBeforeRecord = [calls](QObject&, bool& accept) { accept = ++*calls != 2; };
         },
         {"sales.txt"}, "file:sales.txt|fb|dim 3 2|w 0 5|db|[|c0,0,1=1|]|[|c1,0,1=3|]|de|fe"},
        {"SupportsTitle False", 2, 1,
         [](auto& w) {
             // A writer that takes no titles gets neither the captions nor the blank row after
             // them, even with both requested.
             w.titles = false;
             w.AddTitle = true;
             w.Options.Include(TKVOption::soBlankRowAfterCaptions);
         },
         {"sales.txt"}, "file:sales.txt|fb|dim 2 2|w 0 5|db|[|c0,0,1=1|]|[|c1,0,1=2|]|de|fe"},
        {"a band over three columns", 1, 3,
         [](auto& w) {
             // The band takes a row of its own above the captions, so one record makes an extent
             // of 3 rows.
             w.AddTitle = true;
             w.Options.Include(TKVOption::soExportBands);
             w.Bands.Add().Caption = "B";
             for (int i = 0; i < 3; ++i)
                 w.Columns[i].BandIndex = 0;
         },
         {"sales.txt"},
         "file:sales.txt|fb|dim 3 4|w 0 5|w 1 10|w 2 8|db|[|m0,0,3=B|]|[|c1,0,3=Id|c1,1,3=Name|c1,2,3=Amount|]|"
         "[|c2,0,1=1|c2,1,3=Name 1|c2,2,2=1.5|]|de|fe"},
        {"tabular form with a blank row", 2, 2,
         [](auto& w) {
             // Each field becomes a row with caption, empty cell and value. A record advances the
             // row number by 4, so the second starts at row 4 and the extent is 2 * 4 = 8.
             w.Layout = TKVELayout::elTabularForm;
             w.AddTitle = true;
             w.Options.Include(TKVOption::soBlankRowAfterCaptions);
         },
         {"sales.txt"},
         "file:sales.txt|fb|dim 8 4|w 0 10|w 1 10|w 2 10|db|[|c0,0,3=Id|c0,1,0=|c0,2,1=1|]|"
         "[|c1,0,3=Name|c1,1,0=|c1,2,3=Name 1|]|[|]|[|c4,0,3=Id|c4,1,0=|c4,2,1=2|]|"
         "[|c5,0,3=Name|c5,1,0=|c5,2,3=Name 2|]|[|]|de|fe"},
        // The file is closed as usual, then removed: a partial file would
        // look complete.
        {"cancel closes the file with its footer and removes it", 3, 1,
         [](auto& w) {
             w.Footer = QStringList{"F"};
             // The abort comes after the first record, so one data row is written, then the footer
             // in row 1, while the extent still tells of three records.
             w.OnAfterRecord = [](QObject&, bool& abort) { abort = true; };
         },
         {}, "file:sales.txt|fb|dim 3 2|w 0 5|db|[|c0,0,1=1|]|de|[|c1,1,3=F|]|fe"},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.records);
        // The cases share one directory, so files left by the previous case would spoil the
        // listing.
        for (const QString& file : Files())
            QFile::remove(dir_.filePath(file));
        auto writer = Writer(c.columns);
        c.setUp(*writer);
        writer->Execute();
        // The cancelled case does not count as completed, so only failure is ruled out here.
        EXPECT_NE(writer->Statistic.Result, TKVEResult::erFailed);
        EXPECT_EQ(writer->transcript, c.transcript);
        QStringList expected;
        for (const std::string& file : c.files)
            expected << QString::fromStdString(file);
        EXPECT_EQ(Files(), expected);
        // Called by hand so that the next case can build its data anew. The test framework calls
        // it once more at the end, so it must tolerate a repeated call.
        TearDown();
    }
}

TEST_F(ExportTextCellFileLoop, DetailLevelUnderEachMasterRecord)
{
    Build(1);
    tavix::db::TCachedDataSet details;
    // Two detail records under a single master record make the nesting visible in one transcript.
    FillRows(details, 2);
    auto writer = Writer(1);
    TKVEDataLevel& level = writer->DetailSources.Add();
    level.ColumnSource = TColumnSource::csDataSet;
    level.SetDataSet(&details);
    level.Columns.Add().FieldName = "ID";
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    // The detail block, with its own db and de, sits inside the master's row before that row is
    // closed, and its rows count from 0 again.
    EXPECT_EQ(writer->transcript,
              "file:sales.txt|fb|dim 1 2|w 0 5|db|[|c0,0,1=1|db|[|d0,0,1=1|]|[|d1,0,1=2|]|de|]|de|fe");
    // After the run the level must be back at the master, or later cells would be marked as detail
    // cells.
    EXPECT_EQ(writer->Statistic.DetailLevel, 0);
    EXPECT_EQ(writer->Statistic.CurrentLevel, nullptr);
}

// A grid source that underlines the second record's first cell.
class UnderliningEngine : public TKVEDBGridDataEngine {
public:
    using TKVEDBGridDataEngine::TKVEDBGridDataEngine;
    bool StylesCells() const override { return true; }
    void GetCellStyle(int row, int column, TColor&, TFont& font, TAlignment&) override
    {
        // Rows count from 0 here, so row 1 is the second record.
        if (row == 1 && column == 0)
            font.setUnderline(true);
    }
};

// Which font a record cell reaches the writer with: the column's, unless the
// handler or a styling source changes it for that cell only, the change
// neither kept for the next cell nor left on the column.
TEST_F(ExportTextCellFileLoop, RecordCellFontsFromColumnHandlerAndSource)
{
    struct FontCase {
        const char* name;
        bool handler;  // italicises the first record's Name cell
        bool styling;  // underlines the second record's Id cell
        const char* fonts;
    };
    // The four entries are Id and Name of the first record, then of the second. "[bi]" is the
    // column's bold plus the handler's italic; the next Name cell is back to plain bold.
    const std::vector<FontCase> cases = {
        {"the column's font", false, false, "[][b][][b]"},
        {"a handler's font for one cell", true, false, "[][bi][][b]"},
        {"a source's style for one cell", false, true, "[][b][u][b]"},
        {"both", true, true, "[][bi][u][b]"},
    };
    for (const FontCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(2);
        auto writer = Writer(2);
        writer->Columns[1].Font.setBold(true);
        UnderliningEngine engine;
        engine.SetDBGrid(grid_.get());
        if (c.styling) {
            // Both the source kind and the engine are set, so the styling engine supplies the
            // cells instead of the plain grid.
            writer->ColumnSource = TColumnSource::csDataEngine;
            writer->SetDataEngine(&engine);
        }
        if (c.handler) {
            auto cells = std::make_shared<int>(0);
            writer->OnGetCellParams = [cells](QObject&, tavix::db::TField* field, std::string&, TFont& font,
                                              TAlignment&, TColor&, TCellType&) {
                // Only cells with a field are counted. They come as Id, then Name, so the second
                // is the first record's Name.
                if (field && ++*cells == 2)
                    font.setItalic(true);
            };
        }
        writer->Execute();
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        EXPECT_EQ(writer->fonts, c.fonts);
        // The changes belong to single cells; the fonts stored on the columns must come out as
        // they went in.
        EXPECT_FALSE(writer->Columns[0].Font.underline());
        EXPECT_FALSE(writer->Columns[1].Font.italic());
        TearDown();
    }
}

TEST_F(ExportTextCellFileLoop, NumberedNamesPassThroughOnGetFileName)
{
    Build(4);
    auto writer = Writer(1);
    // One record per file turns four records into four files, numbered from 0.
    writer->RowsPerFile = 1;
    std::vector<int> numbers;
    // The handler receives the proposed path and may replace it in place. It keeps the directory,
    // so the renamed file still lands where the listing looks.
    writer->OnGetFileName = [&](QObject&, int number, std::string& name) {
        numbers.push_back(number);
        if (number == 3)
            name = QFileInfo(QString::fromStdString(name)).dir().filePath("last.txt").toStdString();
    };
    writer->Execute();
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3}));
    // File 3 would have followed sales002.txt but appears as last.txt, which sorts first in the
    // listing.
    EXPECT_EQ(Files(), (QStringList{"last.txt", "sales.txt", "sales001.txt", "sales002.txt"}));
}

} // namespace

} // namespace tavix::exporter::test
